/*
 * Decides an enlargement from the source's facts, the size asked for and the catalogue, and forms
 * and recognises the names of results. PlanEnlargement goes in a fixed order: the final size and
 * factor first, then a network that reaches that factor, then the fields that depend on both. The
 * label functions build the middle of a result's name, ResultFileName puts the stem and extension
 * around it, and HasResultName takes such a name apart from its end. The functions keep no state
 * between calls.
 */
#include "pipeline/enlargement_plan.h"

#include "common/helpers.h"
#include "common/path_names.h"
#include "models/model_kinds.h"
#include "pipeline/network_choice.h"
#include "platform/codepage.h"

#include <algorithm>

namespace {

std::string Narrow(const CString& text) {
    return Utf16ToUtf8(text.Str());
}

// A file named only by its kind and scale ("FSRCNN_x4.pb"), not a variant of it
// ("FSRCNN_x4-jpeg.pb"): the one a kind alone stands for.
bool IsPlainModelFile(const ModelInfo& model) {
    const std::string stem = Narrow(StemOf(model.path));
    // The x + 2 < size test demands at least one digit. In "FSRCNN_x4-jpeg" x is 6, and the search
    // from 8 stops at the '-', so the file is not plain.
    const size_t x = stem.rfind("_x");
    return x != std::string::npos && x + 2 < stem.size() &&
           stem.find_first_not_of("0123456789", x + 2) == std::string::npos;
}

// The catalogue's entry of `kind` at `scale`, a plain file before a variant, the last of equals
// as the window's default is.
const ModelInfo* FindEntry(const std::vector<ModelInfo>& catalogue, const std::string& kind,
                           int scale) {
    const ModelInfo* found = nullptr;
    for (const ModelInfo& entry : catalogue) {
        if (entry.algorithm != kind || entry.scale != scale)
            continue;
        // A plain entry replaces whatever was found, a variant only another variant. The pointer
        // leads into the catalogue and holds only while that vector is unchanged.
        if (!found || IsPlainModelFile(entry) || !IsPlainModelFile(*found))
            found = &entry;
    }
    return found;
}

bool IsFactorTag(const std::string& tag) {
    if (tag.size() < 2 || tag[0] != 'x')
        return false;
    double factor = 0;
    return tag.find_first_not_of("0123456789.", 1) == std::string::npos &&
           ParseFactor(tag.substr(1), factor);
}

// The emptiness test matters because a search in an empty string finds no wrong character either;
// it is what makes IsSizeTag refuse "800x" and "x600".
bool IsDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Takes a width or height alone, such as "w3840", or both, such as "800x600". A tag starting with
// 'w' or 'h' is settled by the first test.
bool IsSizeTag(const std::string& tag) {
    if (tag.size() >= 2 && (tag[0] == 'w' || tag[0] == 'h'))
        return IsDigits(tag.substr(1));
    const size_t x = tag.find('x');
    return x != std::string::npos && IsDigits(tag.substr(0, x)) && IsDigits(tag.substr(x + 1));
}

} // namespace

// The first positive defaultScale in the kinds' table, which is fsrcnn's 4; the closing 4 serves a
// table that has none.
int DefaultScale() {
    for (const ModelKind& kind : ModelKinds()) {
        if (kind.defaultScale > 0)
            return kind.defaultScale;
    }
    return 4;
}

// The cast comes before the product, which can pass the range of int: 60000 x 40000 is 2.4 billion
// pixels, or 2400 megapixels.
double EnlargePlan::NetworkMegapixels() const {
    return static_cast<double>(networkSize.width) * networkSize.height / 1e6;
}

double EnlargePlan::FinalMegapixels() const {
    return static_cast<double>(finalSize.width) * finalSize.height / 1e6;
}

bool PlanEnlargement(const EnlargeRequest& request, const std::vector<ModelInfo>& catalogue,
                     EnlargePlan& plan, std::string& error) {
    const SourceFacts& source = request.source;
    // Cleared first, so nothing of an earlier plan survives; after a failure the plan may be
    // partly filled and only error is meaningful.
    plan = EnlargePlan();
    // With a kind alone no network is chosen yet, so the default scale goes into the size; the
    // network's own scale follows from plan.factor below.
    int scale = request.kind.empty() ? request.model.scale : DefaultScale();
    if (!ResolveSize(source.width, source.height, request.size, scale, plan.finalSize, plan.factor,
                     error))
        return false;

    if (!request.kind.empty()) {
        // A scale appears once for each file, so a plain file and its variant list it twice.
        std::vector<int> scales;
        for (const ModelInfo& entry : catalogue) {
            if (entry.algorithm == request.kind)
                scales.push_back(entry.scale);
        }
        scale = PreferredNetworkScale(request.kind, plan.factor, scales);
        // A scale of 0 or less counts as no fitting network. A kind without entries in the
        // catalogue ends in the same error, since FindEntry returns nullptr.
        const ModelInfo* entry = scale > 0 ? FindEntry(catalogue, request.kind, scale) : nullptr;
        if (!entry) {
            error = "No " + Narrow(ModelDisplayName(request.kind)) + " model enlarges " +
                    FactorText(plan.factor) + " times or more.";
            return false;
        }
        plan.model = *entry;
    } else {
        plan.model = request.model;
        // The small allowance lets through a factor that rounding left a hair above the scale:
        // 4.0000000001 passes for a ×4 model, 4.1 does not.
        if (plan.factor > plan.model.scale + 1e-9) {
            error = Narrow(plan.model.label) + " enlarges " + std::to_string(plan.model.scale) +
                    " times; " + FactorText(plan.factor) +
                    " times needs a model of a larger scale.";
            return false;
        }
    }
    plan.networkSize = cv::Size(source.width * plan.model.scale, source.height * plan.model.scale);
    // Uses the scale the size was resolved with, not that of the network chosen for a kind, so the
    // tag can agree with the label formed before the picture is read.
    plan.sizeTag = SizeTag(request.size, request.kind.empty() ? plan.model.scale : DefaultScale());
    plan.format = request.format.value_or(OutputFormatFor(source.format, source.hasAlpha));
    // Follows the source even when the named format cannot hold transparency; SaveResult then
    // notes the loss.
    plan.channels = source.hasAlpha ? 4 : 3;
    plan.sampleBytes = source.sampleBytes;
    return true;
}

SourceFacts SourceFactsOf(const cv::Mat& pixels, ImageFormat format) {
    SourceFacts facts;
    facts.width = pixels.cols;
    facts.height = pixels.rows;
    facts.hasAlpha = pixels.channels() == 4;
    facts.format = format;
    // Bytes of one channel, not of a whole pixel: 1 for 8-bit samples, 2 for 16-bit.
    facts.sampleBytes = static_cast<int>(pixels.elemSize1());
    return facts;
}

ImageFormat OutputFormatFor(ImageFormat source, bool hasAlpha) {
    if (source != ImageFormat::Unknown) {
        const ImageFormatInfo& info = FormatInfo(source);
        if (info.canWrite && (!hasAlpha || CarriesAlpha(source)))
            return source;
    }
    return hasAlpha ? ImageFormat::Png : ImageFormat::Jpeg;
}

CString ResultLabelInFileName(const std::string& kind, const SizeRequest& size, int modelScale,
                              const std::string& variant) {
    return ModelDisplayName(kind) + u"_" + Utf8ToWide(SizeTag(size, modelScale)) +
           (variant.empty() ? CString() : u"-" + Utf8ToWide(variant));
}

// Must build the same text as the overload above, or a name foretold before planning would differ
// from the one the plan gives.
CString ResultLabelInFileName(const EnlargePlan& plan) {
    const std::string variant = ModelVariantOf(plan.model.path);
    return ModelDisplayName(plan.model.algorithm) + u"_" + Utf8ToWide(plan.sizeTag) +
           (variant.empty() ? CString() : u"-" + Utf8ToWide(variant));
}

CString ResultFileName(const CString& sourcePath, const CString& labelInFileName,
                       ImageFormat format) {
    return StemOf(sourcePath) + u"_" + labelInFileName + Utf8ToWide(ExtensionOf(format));
}

// For "photo_FSRCNN_x4-jpeg.jpg" the last '_' is at 12, giving the tag "x4-jpeg", which is cut to
// "x4"; the '_' before it is at 5, leaving "FSRCNN" as the kind.
bool HasResultName(const CString& path) {
    const std::string stem = Narrow(StemOf(path));
    const size_t tagStart = stem.rfind('_');
    // A '_' at 0 leaves no room for a kind, and tagStart - 1 below would wrap round.
    if (tagStart == std::string::npos || tagStart == 0)
        return false;
    std::string tag = stem.substr(tagStart + 1);
    // A variant's key follows the size: "x4-jpeg".
    if (const size_t dash = tag.find('-'); dash != std::string::npos) {
        const std::string variant = tag.substr(dash + 1);
        if (variant.empty() ||
            variant.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
            return false;
        tag.resize(dash);
    }
    if (!IsFactorTag(tag) && !IsSizeTag(tag))
        return false;
    const size_t kindStart = stem.rfind('_', tagStart - 1);
    // A second '_' is required, so a model file's own name, "FSRCNN_x4", is not taken for a
    // result.
    if (kindStart == std::string::npos)
        return false;
    const std::string kind = stem.substr(kindStart + 1, tagStart - kindStart - 1);
    // Compared with the display names in their exact case, as the labels write them: "LapSRN"
    // matches, "lapsrn" does not.
    return std::any_of(ModelKinds().begin(), ModelKinds().end(), [&](const ModelKind& known) {
        return Narrow(CString(std::u16string(known.displayName))) == kind;
    });
}
