#include "imageio/jpeg_decode.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
// Included first, it also declares the message codes.
#include <jerror.h>

namespace {

struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool damaged = false;
};

[[noreturn]] void Fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

// A few stray bytes before the end marker, which some cameras leave, lose nothing; a scan read
// wrongly stops early and leaves hundreds.
constexpr int kHarmlessStrayBytes = 16;

// Warnings that mean part of the picture is missing or wrong.
bool LosesPicture(const jpeg_error_mgr& error) {
    switch (error.msg_code) {
    case JWRN_EXTRANEOUS_DATA:
        return error.msg_parm.i[1] != 0xd9 || error.msg_parm.i[0] > kHarmlessStrayBytes;
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_TOO_MUCH_DATA:
        return true;
    default:
        return false;
    }
}

// Warnings are judged, never printed.
void Quiet(j_common_ptr info, int level) {
    if (level >= 0)
        return;
    ++info->err->num_warnings;
    if (LosesPicture(*info->err))
        reinterpret_cast<ErrorJump*>(info->err)->damaged = true;
}

struct Progress {
    jpeg_progress_mgr manager;
    JpegWatch* watch;
};

// Called by libjpeg between rows of blocks and between scans: where a file of endless scans is
// cut short, and where a stop is seen while one is read.
void Watch(j_common_ptr info) {
    JpegWatch& watch = *reinterpret_cast<Progress*>(info->progress)->watch;
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxJpegScans)
        watch.halt = JpegHalt::TooManyScans;
    else if (watch.stop && watch.stop->load(std::memory_order_relaxed))
        watch.halt = JpegHalt::Stopped;
    else
        return;
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

// Frees the decompressor on every way out.
struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorJump error{};
    Progress progress{};
    JpegWatch ownWatch;
    bool created = false;
    explicit Decompressor(JpegWatch* watch) {
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = Fail;
        error.manager.emit_message = Quiet;
        progress.manager.progress_monitor = Watch;
        progress.watch = watch ? watch : &ownWatch;
    }
    ~Decompressor() {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// No C++ object lives in these functions, so the jump out of libjpeg skips nothing.
bool ReadHeader(Decompressor& d, const std::vector<uchar>& bytes) {
    if (setjmp(d.error.jump))
        return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.info.progress = &d.progress.manager;
    jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    return jpeg_read_header(&d.info, TRUE) == JPEG_HEADER_OK;
}

bool Start(Decompressor& d) {
    if (setjmp(d.error.jump))
        return false;
    const bool colour = d.info.jpeg_color_space == JCS_YCbCr && d.info.num_components == 3;
    const bool grey = d.info.jpeg_color_space == JCS_GRAYSCALE && d.info.num_components == 1;
    if ((!colour && !grey) || d.info.data_precision != 8)
        return false;
    d.info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d.info);
    return d.info.output_components == 3;
}

bool ReadRows(Decompressor& d, uchar* data, size_t step) {
    if (setjmp(d.error.jump))
        return false;
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = data + step * d.info.output_scanline;
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

bool ReadCoefficients(Decompressor& d) {
    if (setjmp(d.error.jump))
        return false;
    jpeg_read_coefficients(&d.info);
    return true;
}

} // namespace

bool DecodePlainJpeg(const std::vector<uchar>& bytes, cv::Mat& image, bool& damaged,
                     JpegWatch* watch) {
    Decompressor d(watch);
    if (!ReadHeader(d, bytes) || !Start(d))
        return false;
    cv::Mat decoded(static_cast<int>(d.info.output_height), static_cast<int>(d.info.output_width),
                    CV_8UC3);
    if (!ReadRows(d, decoded.data, decoded.step))
        return false;
    image = decoded;
    damaged = d.error.damaged;
    return true;
}

bool JpegIsDamaged(const std::vector<uchar>& bytes, JpegWatch* watch) {
    Decompressor d(watch);
    if (!ReadHeader(d, bytes))
        return true;
    return !ReadCoefficients(d) || d.error.damaged;
}
