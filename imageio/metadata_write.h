// Metadata written into encoded files with exiv2; part of the codec module.
#pragma once

#include "imageio/codecs.h"

// See codecs::Calls::attachMetadata.
bool AttachMetadata(const std::string& extension, std::vector<uchar>& encoded,
                    const codecs::MetadataToWrite& what, std::string& error);

// See codecs::Calls::fit.
codecs::MetadataFit FitMetadata(const std::string& extension, const codecs::MetadataToWrite& what);
