// The last step of a result of any size: the network's output brought down to the size asked
// for.
#pragma once

#include <opencv2/core.hpp>

// `source` (8 or 16 bits, 1 to 4 channels) resampled to `size` with the bicubic kernel widened
// by the reduction, as photo editors reduce: every source pixel counts, so fine detail neither
// aliases (as INTER_CUBIC's fixed four taps do) nor blurs as much as INTER_AREA's box. The
// borders renormalise the kernel, as tools/degrade.py does. Rows are made in bands on `threads`
// threads (0: one a core from 2 megapixels on), each band keeping only its own rows of the
// horizontal pass.
cv::Mat ReduceAntialiased(const cv::Mat& source, cv::Size size, int threads = 0);
