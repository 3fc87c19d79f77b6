// One file's enlargement decided before any pixel is touched: which network runs at which scale,
// the final size, the output's format and name, and the memory it needs. The window and
// vastelle-cli both plan this way, so a size, a name or a limit means the same in both.
#pragma once

#include "imageio/image_format.h"
#include "models/model_catalogue.h"
#include "pipeline/output_size.h"
#include "platform/cstring.h"

#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

// What is known of the source without decoding it again.
struct SourceFacts {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    ImageFormat format = ImageFormat::Unknown; // what the file was; Unknown for a pasted picture
    int sampleBytes = 1;                       // 2 for a 16-bit picture, whose result keeps 16
};

// The facts of pixels as LoadImageFile gives them, read from a file of `format`.
SourceFacts SourceFactsOf(const cv::Mat& pixels, ImageFormat format);

struct EnlargeRequest {
    SourceFacts source;
    // The network: a model of the catalogue (or a file), or, when `kind` is set, the kind alone,
    // whose scale the plan chooses for the size.
    ModelInfo model;
    std::string kind;
    SizeRequest size;
    std::optional<ImageFormat> format; // none: the source's, where it can be written
};

struct EnlargePlan {
    ModelInfo model;      // the network that runs, at its own scale
    cv::Size networkSize; // what the network makes of the source
    cv::Size finalSize;   // the result, after the reduction when there is one
    double factor = 0;    // finalSize over the source
    std::string sizeTag;  // as file names say it: "x4", "x2.5", "w3840" (SizeTag)
    ImageFormat format = ImageFormat::Png;
    int channels = 3;
    int sampleBytes = 1; // the result's, as the source's

    bool Resamples() const { return finalSize != networkSize; }
    double NetworkMegapixels() const;
    double FinalMegapixels() const;
};

// The plan for `request`; false with the reason (a sentence) in `error` when the size cannot be
// made with the models there are.
bool PlanEnlargement(const EnlargeRequest& request, const std::vector<ModelInfo>& catalogue,
                     EnlargePlan& plan, std::string& error);

// The format a result takes when none is named: the source's where the program writes it (a JPEG
// stays a JPEG), else JPEG, or PNG for a picture with transparency, which JPEG would lose.
ImageFormat OutputFormatFor(ImageFormat source, bool hasAlpha);

// The kind's name and the size asked for as file names carry them ("EDSR_x2.5", "FSRCNN_x4",
// "EDSR_w3840"), then a variant's key ("FSRCNN_x4-jpeg"), known before the picture is read: a
// kind alone with no size stands for its default scale.
CString ResultLabelInFileName(const std::string& kind, const SizeRequest& size, int modelScale,
                              const std::string& variant = std::string());
CString ResultLabelInFileName(const EnlargePlan& plan);

// The name of a result: the source's stem, "_", the label as above, the format's extension.
CString ResultFileName(const CString& sourcePath, const CString& labelInFileName,
                       ImageFormat format);

// Whether a file name is that of a result: "<stem>_<KIND>_<size>[-<variant>].<ext>", the size as
// SizeTag writes it.
bool HasResultName(const CString& path);

// The scale a kind chosen alone stands for when no size is asked: the default model's.
int DefaultScale();
