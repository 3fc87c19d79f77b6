// Checks that a network enlarges by the factor its model's file name promises.
#pragma once

#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>

// Thrown when a model's network enlarges by another whole factor than its name says.
struct WrongModelScale : std::runtime_error {
    WrongModelScale(int actual, int named);
    int actual;
    int named;
};

// Judges one tile the network enlarged. A size off by a few pixels is the caller's to resize;
// another whole factor throws WrongModelScale. Judged on sides of at least 16 input pixels,
// where a few stray pixels cannot look like a factor.
void CheckTileScale(cv::Size input, cv::Size output, int scale);

// `enlarged` (a tile of `input` pixels through the network) judged by CheckTileScale and brought
// to exactly `scale` times the input.
void FitToScale(cv::Size input, cv::Mat& enlarged, int scale);
