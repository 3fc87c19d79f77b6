/*
 * Resolves the -m text to either one ModelInfo or a kind with an optional factor, and prints the
 * catalogue for --list-models. ChooseModel tries the readings in a fixed order: model file, kind
 * alone or with a factor, empty for the default, exact catalogue name, and last whatever the
 * file-name rules can read. The order matters, since a text that fits an earlier reading never
 * reaches a later one. A file is described from its own name without the catalogue; the other
 * readings pick from the catalogue or check the kind against it.
 */
#include "cli/model_choice.h"

#include "models/model_costs.h"
#include "models/model_kinds.h"
#include "pipeline/output_size.h"
#include "platform/codepage.h"
#include "platform/system.h"

#include <algorithm>
#include <filesystem>

#include <opencv2/core/utility.hpp>

namespace fs = std::filesystem;

namespace {

std::string Narrow(const CString& text) {
    return Utf16ToUtf8(text.Str());
}

// The length is compared first because the subtraction is unsigned: for a shorter text it would
// wrap and compare would throw.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether `choice` is letters, a colon and digits ("fsrcnn:4"). Scanned by hand: a regular
// expression overflowed the stack on a very long name.
bool IsKindColonScale(const std::string& choice) {
    // Finds the first colon; ":4" and "edsr:" are refused at once. A second colon, as in
    // "edsr:4:2", fails the digit test in the loop.
    size_t colon = choice.find(':');
    if (colon == 0 || colon == std::string::npos || colon + 1 == choice.size())
        return false;
    for (size_t i = 0; i < choice.size(); ++i) {
        char ch = choice[i];
        bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
        bool digit = ch >= '0' && ch <= '9';
        // Reads as: before the colon a letter is needed, after it a digit, and the colon itself
        // passes.
        if (i < colon ? !letter : i > colon && !digit)
            return false;
    }
    return true;
}

// A kind and scale from "fsrcnn:4", or from a name the file-name rules read ("EDSR_x4").
bool ReadKindAndScale(const std::string& choice, std::string& algorithm, int32_t& scale) {
    // "fsrcnn:4" is rewritten to "fsrcnn_x4", so one parser settles the kind and scale for both
    // spellings.
    if (IsKindColonScale(choice)) {
        size_t colon = choice.find(':');
        return ParseModelFileName(
            CString(Utf8ToUtf16(choice.substr(0, colon) + "_x" + choice.substr(colon + 1))),
            algorithm, scale);
    }
    return ParseModelFileName(CString(Utf8ToUtf16(choice)), algorithm, scale);
}

// Takes kind, scale and variant from the file's name alone; the contents are not opened here.
bool ModelFromFile(const std::string& choice, ModelInfo& model, std::string& error) {
    std::error_code ignored;
    // The error code keeps both calls from throwing. If absolute fails it returns an empty path,
    // which is no regular file, so that case ends in the same message.
    fs::path file = fs::absolute(fs::path(choice), ignored);
    if (!fs::is_regular_file(file, ignored)) {
        error = choice + ": no such model file";
        return false;
    }
    CString path = WidePath(file.string());
    if (!ParseModelFileName(path, model.algorithm, model.scale)) {
        error =
            choice +
            ": the file name doesn't say the model's kind and scale (name it like FSRCNN_x4.pb)";
        return false;
    }
    model.path = path;
    model.label = ModelLabel(model.algorithm, model.scale, ModelVariantOf(path));
    return true;
}

// A kind's key, as written in any case ("EDSR", "edsr"); empty when it is none.
std::string KindKey(const std::string& text) {
    std::string key;
    for (char ch : text)
        key += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    // Returns the lowered key, not the text as typed, so that callers can compare it directly with
    // ModelInfo::algorithm.
    return FindModelKind(key) ? key : std::string();
}

} // namespace

// "/models/FSRCNN_x4.pb" gives "FSRCNN_x4". A path without a slash is kept whole, and only a
// lower-case ".pb" is cut.
std::string ModelName(const ModelInfo& model) {
    std::string name = Narrow(model.path);
    size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    if (EndsWith(name, ".pb"))
        name.resize(name.size() - 3);
    return name;
}

// A slash is enough whatever the ending, so a model in the current folder needs either its ".pb"
// or a leading "./".
bool NamesModelFile(const std::string& choice) {
    return choice.find('/') != std::string::npos || EndsWith(choice, ".pb");
}

bool ChooseModel(const std::string& choice, const std::vector<ModelInfo>& catalogue,
                 ModelChoice& chosen, std::string& error) {
    // Clears what an earlier call left, so that `kind` and `factor` stay unset on the paths that
    // fill only `model`.
    chosen = ModelChoice();
    ModelInfo& model = chosen.model;
    if (NamesModelFile(choice))
        return ModelFromFile(choice, model, error);

    // A kind alone, or a kind and a factor that is no scale of a file ("edsr:2.5").
    const size_t colon = choice.find(':');
    // Without a colon, find returns npos and substr hands over the whole text, so "edsr" and
    // "edsr:2.5" both yield the key "edsr".
    if (std::string kind = KindKey(choice.substr(0, colon)); !kind.empty()) {
        const bool hasKind =
            std::any_of(catalogue.begin(), catalogue.end(),
                        [&](const ModelInfo& entry) { return entry.algorithm == kind; });
        // "edsr:4" names the file of that scale; "edsr:1" and "edsr:2.5" are factors.
        const std::string after = colon == std::string::npos ? "" : choice.substr(colon + 1);
        // Exactly one digit from 2 to 8 counts as a file's scale and falls through to the search
        // at the end. "edsr:16" has two digits, so it is judged as a factor instead.
        const bool namesScale =
            IsKindColonScale(choice) && after.size() == 1 && after[0] >= '2' && after[0] <= '8';
        if (!namesScale) {
            // Without a colon the factor stays 0, which means none given. A bad factor is reported
            // before a missing kind.
            if (colon != std::string::npos && !ParseFactor(after, chosen.factor)) {
                error = choice + ": " + after + " is not a factor from 1 to 8 (such as edsr:2.5)";
                return false;
            }
            if (!hasKind) {
                error =
                    "no " + Narrow(ModelDisplayName(kind)) + " model (--list-models shows them)";
                return false;
            }
            // `model` stays empty on this path; a filled `kind` is the sign for callers not to use
            // it.
            chosen.kind = kind;
            return true;
        }
    }

    if (choice.empty()) {
        int index = DefaultModelIndex(catalogue);
        if (index < 0) {
            error = "no models";
            return false;
        }
        model = catalogue[static_cast<size_t>(index)];
        return true;
    }

    // Exact names go before the file-name rules, so a listed name is found as it stands. The
    // comparison minds upper and lower case.
    for (const ModelInfo& entry : catalogue) {
        if (ModelName(entry) == choice) {
            model = entry;
            return true;
        }
    }

    std::string algorithm;
    int32_t scale = 0;
    if (!ReadKindAndScale(choice, algorithm, scale)) {
        error = "unknown model " + choice +
                ": give a name from --list-models, kind:scale such as fsrcnn:4, or a .pb file";
        return false;
    }
    // fsrcnn:4 is the plain file, never a variant; fsrcnn_x4-JPEG is the variant.
    const std::string variant = ModelVariantOf(CString(Utf8ToUtf16(choice)));
    // Searching from the back makes the last of several matching entries win.
    auto found = std::find_if(catalogue.rbegin(), catalogue.rend(), [&](const ModelInfo& entry) {
        return entry.algorithm == algorithm && entry.scale == scale &&
               ModelVariantOf(entry.path) == variant;
    });
    if (found == catalogue.rend()) {
        error = "no " + Narrow(ModelLabel(algorithm, scale)) + " model (--list-models shows them)";
        return false;
    }
    model = *found;
    return true;
}

// Goes over the catalogue twice: the longest name has to be known before the first line can be
// padded.
std::string ListModels(const std::vector<ModelInfo>& catalogue) {
    size_t width = 0;
    for (const ModelInfo& entry : catalogue)
        width = std::max(width, ModelName(entry).size());
    // Negative when there is no default; no index equals it then, and no line gets the star.
    int chosen = DefaultModelIndex(catalogue);
    // No times are kept between runs here: the table's, scaled to this machine's cores.
    const ModelSpeeds speeds(cv::getNumThreads());
    std::string text;
    for (size_t i = 0; i < catalogue.size(); ++i) {
        std::string name = ModelName(catalogue[i]);
        text += static_cast<int>(i) == chosen ? "* " : "  ";
        // Pads to the longest name plus two: with a width of 9, "EDSR_x4" (7) gets 4 spaces. The
        // width is at least each name's size, so the unsigned subtraction can't wrap.
        text += name + std::string(width - name.size() + 2, ' ') +
                Narrow(ModelListText(catalogue[i], static_cast<int>(i) == chosen, speeds)) + "\n";
    }
    return text;
}
