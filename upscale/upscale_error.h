// The reason an upscale failed, as the user reads it after "Upscale failed.".
#pragma once

#include <exception>
#include <string>

// UTF-8 text for whatever UpscaleImage threw. OpenCV's exceptions lose their version, source
// path, line and function; checks that say nothing to a user get a plain sentence.
std::string UpscaleErrorText(const std::exception& error);
