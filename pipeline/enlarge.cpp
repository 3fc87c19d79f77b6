/*
 * Runs the network a plan names, brings its output to the planned size, and saves a result
 * together with a note of what its format had to drop.
 */
#include "pipeline/enlarge.h"

#include "common/file_version.h"
#include "common/software_tag.h"
#include "pipeline/reduce.h"

cv::Mat RunEnlargement(const cv::Mat& source, const EnlargePlan& plan,
                       const ProgressCallback& progress, const std::atomic<bool>* stop,
                       TileCache* cache, UpscaleSession* session) {
    cv::Mat result = session ? session->Upscale(source, plan.model, progress, stop, cache)
                             : UpscaleImage(source, plan.model, progress, stop, cache);
    // When the sizes agree the finished picture is returned at once, even if stop has been raised
    // meanwhile.
    if (result.size() == plan.finalSize)
        return result;
    if (stop && stop->load())
        throw UpscaleStopped();
    return ReduceAntialiased(result, plan.finalSize);
}

SavedResult SaveResult(const CString& path, const cv::Mat& result, const ImageMetadata& metadata,
                       SaveOptions options, const CString& modelLabel) {
    SavedResult saved;
    // options is a copy, so the signature does not reach the caller's.
    options.software = SoftwareTag(GetFileVersionString(), modelLabel);
    saved.status = SaveImageFile(path, result, metadata, options, saved.error);
    if (saved.status != SaveStatus::Saved)
        return saved;
    if (std::optional<ImageFormat> format = SaveFormatOf(path)) {
        saved.note = DroppedMetadataNote(*format, metadata, options);
        // Four channels mean transparency here; the sentence joins any metadata note after a
        // blank.
        if (result.channels() == 4 && !CarriesAlpha(*format)) {
            const std::string alpha =
                std::string(FormatInfo(*format).name) + " keeps no transparency.";
            saved.note = saved.note.empty() ? alpha : saved.note + " " + alpha;
        }
    }
    return saved;
}
