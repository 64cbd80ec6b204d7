/*
 * Decodes a JPEG or PNG held in memory into 8-bit RGBA pixels, with the EXIF orientation reported
 * beside them and not applied. decode_picture chooses the decoder by the kind the caller names,
 * never by looking at the bytes. Both decoders read the header first, hold the size against the
 * limits and only then allocate the pixels. Each hands the EXIF block it finds to
 * exif_orientation. Running out of memory for the pixels is reported as Unreadable.
 */
#include "rhombel/sys/linux/decoded_picture.hpp"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>

namespace rhombel::sys::linux {

namespace {

// Precedes the EXIF data in a JPEG APP1 marker; exif_orientation adds it to blocks that come
// without it.
constexpr unsigned char EXIF_HEADER[6] = {'E', 'x', 'i', 'f', 0, 0};

// A stream with more scans than this is refused: a handful of bytes per scan could
// otherwise keep the decoder busy for minutes.
constexpr int MAX_JPEG_SCANS = 1000;

// The 64-bit parameters keep the product from wrapping: 65,536 × 65,536 would be 0 in 32 bits. A
// picture exactly at a limit passes.
bool within(std::uint64_t w, std::uint64_t h, const PictureLimits& limits) {
    return w <= limits.max_side && h <= limits.max_side && w * h <= limits.max_pixels;
}

// `mgr` must stay the first member: libjpeg keeps only a pointer to it, which jpeg_fail casts back
// to the whole struct to reach `jump`.
struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires that its error_exit never returns. The jump lands at the setjmp in
// decode_jpeg_steps, so it may only be taken while that call is still running.
[[noreturn]] void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1); }

void jpeg_quiet(j_common_ptr, int) {}
void jpeg_quiet_output(j_common_ptr) {}

// libjpeg calls this as its progress monitor while it decodes. Scan 1000 still passes; scan 1001
// takes the error jump and the picture ends as Unreadable.
void jpeg_watch_scans(j_common_ptr c) {
    if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > MAX_JPEG_SCANS) {
        jpeg_fail(c);
    }
}

enum class Step : std::uint8_t { Done, Unreadable, TooLarge, NoMemory };

// Everything that libjpeg may leave with longjmp happens here. The decoder's records and
// the output live in the caller's frame, so the jump skips no destructor.
Step decode_jpeg_steps(std::span<const std::uint8_t> bytes, const PictureLimits& limits, jpeg_decompress_struct* cinfo,
                       JpegErrors* errors, jpeg_progress_mgr* progress, DecodedPicture* out) {
    cinfo->err = jpeg_std_error(&errors->mgr);
    errors->mgr.error_exit = jpeg_fail;
    errors->mgr.emit_message = jpeg_quiet;
    errors->mgr.output_message = jpeg_quiet_output;
    // Every libjpeg error after this point resumes here with 1. It has to be set before
    // jpeg_create_decompress, which can itself fail; the caller's zeroed `cinfo` keeps the destroy
    // harmless then.
    if (setjmp(errors->jump) != 0) {
        jpeg_destroy_decompress(cinfo);
        return Step::Unreadable;
    }
    jpeg_create_decompress(cinfo);
    progress->progress_monitor = jpeg_watch_scans;
    cinfo->progress = progress;
    jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // Must come before jpeg_read_header, since libjpeg drops APP1 markers unless told to keep
    // them. 0xFFFF covers the longest marker there can be.
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK || cinfo->image_width == 0 || cinfo->image_height == 0) {
        jpeg_destroy_decompress(cinfo);
        return Step::Unreadable;
    }
    if (!within(cinfo->image_width, cinfo->image_height, limits)) {
        jpeg_destroy_decompress(cinfo);
        return Step::TooLarge;
    }
    // APP1 also carries other data, such as XMP, so the header is compared; the first EXIF block
    // wins.
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= sizeof EXIF_HEADER &&
            std::memcmp(m->data, EXIF_HEADER, sizeof EXIF_HEADER) == 0) {
            out->orientation = exif_orientation({m->data, m->data_length});
            break;
        }
    }
    cinfo->out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(cinfo);
    // The row size and buffer below rely on four bytes per pixel and an unscaled picture.
    if (cinfo->output_components != 4 || cinfo->output_width != cinfo->image_width ||
        cinfo->output_height != cinfo->image_height) {
        jpeg_destroy_decompress(cinfo);
        return Step::Unreadable;
    }
    const std::size_t row = std::size_t{cinfo->output_width} * 4;
    try {
        out->rgba.resize(row * cinfo->output_height);
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(cinfo);
        return Step::NoMemory;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        // jpeg_read_scanlines advances output_scanline, which places the next row: at width 100 a
        // row is 400 bytes, so row 3 starts at byte 1200.
        JSAMPROW line = out->rgba.data() + row * cinfo->output_scanline;
        if (jpeg_read_scanlines(cinfo, &line, 1) != 1) {
            jpeg_destroy_decompress(cinfo);
            return Step::Unreadable;
        }
    }
    out->width = cinfo->output_width;
    out->height = cinfo->output_height;
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return Step::Done;
}

std::expected<DecodedPicture, PictureFault> decode_jpeg(std::span<const std::uint8_t> bytes,
                                                        const PictureLimits& limits) {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    jpeg_progress_mgr progress{};
    DecodedPicture out;
    switch (decode_jpeg_steps(bytes, limits, &cinfo, &errors, &progress, &out)) {
        case Step::Done: return out;
        case Step::TooLarge: return std::unexpected(PictureFault::TooLarge);
        case Step::Unreadable:
        case Step::NoMemory: break;
    }
    return std::unexpected(PictureFault::Unreadable);
}

// The eXIf chunk's data, when the PNG has one before its image data ends.
std::span<const std::uint8_t> png_exif(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) {
        return {};
    }
    std::size_t at = 8;
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum, hence 12 besides the
    // data. A 13-byte IHDR at 8 puts the next chunk at 33.
    while (bytes.size() - at >= 12) {
        const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                     (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
        const std::uint8_t* kind = bytes.data() + at + 4;
        if (length > bytes.size() - at - 12) {
            break;
        }
        if (std::memcmp(kind, "eXIf", 4) == 0) {
            return bytes.subspan(at + 8, length);
        }
        if (std::memcmp(kind, "IEND", 4) == 0) {
            break;
        }
        at += 12 + std::size_t{length};
    }
    return {};
}

// Whether every chunk up to IEND lies whole inside the file. libpng sets aside room for a
// chunk as long as its length field says (up to 2 GiB) before it finds the file cut short,
// so a damaged length is refused here first.
bool png_chunks_fit(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) {
        return false;
    }
    std::size_t at = 8;
    while (bytes.size() - at >= 12) {
        const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                     (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
        // Subtracting from what is left, rather than adding to `at`, cannot overflow; the loop
        // condition guarantees at least 12 bytes.
        if (length > bytes.size() - at - 12) {
            return false;
        }
        if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0) {
            return true;
        }
        at += 12 + std::size_t{length};
    }
    // Without an IEND the chunks must end exactly at the end of the file; 1 to 11 stray bytes
    // fail. libpng judges the rest.
    return at == bytes.size();
}

std::expected<DecodedPicture, PictureFault> decode_png(std::span<const std::uint8_t> bytes, const PictureLimits& limits,
                                                       Alpha alpha) {
    if (!png_chunks_fit(bytes)) {
        return std::unexpected(PictureFault::Unreadable);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        png_image_free(&image);
        return std::unexpected(PictureFault::Unreadable);
    }
    if (image.width == 0 || image.height == 0) {
        png_image_free(&image);
        return std::unexpected(PictureFault::Unreadable);
    }
    if (!within(image.width, image.height, limits)) {
        png_image_free(&image);
        return std::unexpected(PictureFault::TooLarge);
    }
    // Set after the header read, which fills in the file's own format; libpng then converts
    // palette, grey or 16-bit pixels to this one.
    image.format = PNG_FORMAT_RGBA;
    DecodedPicture out;
    try {
        out.rgba.resize(std::size_t{image.width} * image.height * 4);
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return std::unexpected(PictureFault::Unreadable);
    }
    if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::unexpected(PictureFault::Unreadable);
    }
    out.width = image.width;
    out.height = image.height;
    png_image_free(&image);
    // libpng hands 8-bit sRGB with straight alpha.
    for (std::size_t i = 0; alpha == Alpha::Premultiplied && i < out.rgba.size(); i += 4) {
        const unsigned a = out.rgba[i + 3];
        if (a != 255) {
            for (std::size_t c = 0; c < 3; ++c) {
                out.rgba[i + c] = static_cast<std::uint8_t>((out.rgba[i + c] * a + 127) / 255);
            }
        }
    }
    out.orientation = exif_orientation(png_exif(bytes));
    return out;
}

}  // namespace

// Takes the block with or without the "Exif" header and returns the tag's value as stored, without
// a range check; 0 means none could be read.
std::uint16_t exif_orientation(std::span<const std::uint8_t> exif) noexcept {
    if (exif.size() < 8) {
        return 0;
    }
    std::vector<std::uint8_t> prefixed;
    std::span<const std::uint8_t> block = exif;
    if (exif.size() < sizeof EXIF_HEADER || std::memcmp(exif.data(), EXIF_HEADER, sizeof EXIF_HEADER) != 0) {
        try {
            prefixed.assign(EXIF_HEADER, EXIF_HEADER + sizeof EXIF_HEADER);
            prefixed.insert(prefixed.end(), exif.begin(), exif.end());
        } catch (const std::bad_alloc&) {
            return 0;
        }
        block = prefixed;
    }
    // libexif takes the size as an unsigned int, so a larger block would be cut by the cast.
    if (block.size() > 0xFFFFFFFFu) {
        return 0;
    }
    ExifData* data = exif_data_new();
    if (data == nullptr) {
        return 0;
    }
    // Has to precede the load, during which libexif would otherwise alter entries to suit the
    // standard.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data, block.data(), static_cast<unsigned int>(block.size()));
    std::uint16_t value = 0;
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // exif_get_short reads two bytes, so type and size are checked first. Byte order matters: 00
    // 06 is 6 in big-endian data but 1536 in little-endian.
    if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data != nullptr &&
        entry->size >= 2) {
        value = exif_get_short(entry->data, exif_data_get_byte_order(data));
    }
    exif_data_unref(data);
    return value;
}

std::expected<DecodedPicture, PictureFault> decode_picture(std::span<const std::uint8_t> bytes, PictureKind kind,
                                                           const PictureLimits& limits, Alpha alpha) {
    if (bytes.empty()) {
        return std::unexpected(PictureFault::Unreadable);
    }
    // `alpha` is not passed on for JPEG, which has no transparency.
    return kind == PictureKind::Png ? decode_png(bytes, limits, alpha) : decode_jpeg(bytes, limits);
}

}  // namespace rhombel::sys::linux
