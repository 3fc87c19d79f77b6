// Decoders that write to the terminal themselves; part of the codec module.
#pragma once

// While one lives, stderr goes nowhere: libjxl writes where in its sources a file failed it
// ("./lib/jxl/decode.cc:2143: missing input"), dav1d under libheif what it found wrong in its
// input, straight to the terminal. The program's own lines on stderr come from the thread that is
// decoding, so none of them is lost. Nested and concurrent ones share the one redirection.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;
};
