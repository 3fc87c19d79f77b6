#include "view/display_colours.h"

#include <lcms2.h>

#include <cstring>

namespace {

// Picked out because the transform costs time for nothing on them: profiles of sRGB itself.
bool DescribesSrgb(cmsHPROFILE profile) {
    char name[128] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", name, sizeof name);
    return std::strncmp(name, "sRGB", 4) == 0;
}

} // namespace

DisplayColours::DisplayColours(const std::vector<unsigned char>& icc) {
    if (icc.empty())
        return;
    cmsHPROFILE source =
        cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!source)
        return;
    if (cmsGetColorSpace(source) != cmsSigRgbData || DescribesSrgb(source)) {
        cmsCloseProfile(source);
        return;
    }
    cmsHPROFILE screen = cmsCreate_sRGBProfile();
    // No cache: the view and the worker may convert with one transform at once.
    cmsHTRANSFORM transform =
        screen ? cmsCreateTransform(source, TYPE_BGRA_8, screen, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                    cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA)
               : nullptr;
    cmsCloseProfile(source);
    if (screen)
        cmsCloseProfile(screen);
    if (transform)
        m_transform.reset(transform, [](void* t) { cmsDeleteTransform(t); });
}

void DisplayColours::Apply(cv::Mat& bgra) const {
    if (!m_transform || bgra.type() != CV_8UC4)
        return;
    cmsHTRANSFORM transform = m_transform.get();
    // Bitmaps are one block of rows; a view has no stride to skip.
    if (bgra.isContinuous()) {
        cmsDoTransform(transform, bgra.data, bgra.data, static_cast<cmsUInt32Number>(bgra.total()));
        return;
    }
    for (int y = 0; y < bgra.rows; ++y)
        cmsDoTransform(transform, bgra.ptr(y), bgra.ptr(y),
                       static_cast<cmsUInt32Number>(bgra.cols));
}
