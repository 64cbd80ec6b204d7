#pragma once
// Pictures made inside the tests: PNG and JPEG files from RGB(A) pixels, with an EXIF
// orientation spliced in the way cameras store it, and a hash for golden frames.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace test_support {

// 64-bit FNV-1a of bytes: the golden frames are kept as these.
inline std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : bytes) {
        h = (h ^ b) * 0x100000001b3ull;
    }
    return h;
}

inline std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

inline std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG of RGBA (4 bytes a pixel) or RGB (3) pixels.
inline std::string png_of(const std::vector<std::uint8_t>& pixels, std::uint32_t w, std::uint32_t h, int channels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr);
    std::string out(size, '\0');
    if (png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr) == 0) return {};
    out.resize(size);
    return out;
}

// The TIFF block of an EXIF first image directory holding only the orientation.
inline std::string exif_tiff(std::uint16_t orientation) {
    std::string t = std::string("MM\0*", 4) + be32(8);
    t += std::string("\0\1", 2);                      // one entry
    t += std::string("\x01\x12\0\x03", 4) + be32(1);  // tag 274, SHORT, 1 value
    t += std::string({static_cast<char>(orientation >> 8), static_cast<char>(orientation), 0, 0});
    t += be32(0);  // no next directory
    return t;
}

// The PNG with an eXIf chunk inserted after its header chunk.
inline std::string with_png_exif(const std::string& png, std::uint16_t orientation) {
    const std::string data = exif_tiff(orientation);
    const std::string body = "eXIf" + data;
    const std::string chunk = be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc32(body));
    return png.substr(0, 33) + chunk + png.substr(33);  // signature 8 + IHDR 25
}

// A baseline JPEG of RGB pixels at quality 95, optionally with an EXIF orientation
// in an APP1 segment right after the start marker.
inline std::string jpeg_of(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h,
                           std::uint16_t orientation = 0) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < h) {
        JSAMPROW row = const_cast<std::uint8_t*>(rgb.data()) + std::size_t{c.next_scanline} * w * 3;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char*>(mem), size);
    std::free(mem);
    if (orientation != 0) {
        const std::string payload = std::string("Exif\0\0", 6) + exif_tiff(orientation);
        const auto len = static_cast<std::uint16_t>(payload.size() + 2);
        const std::string app1 =
            std::string("\xFF\xE1", 2) + std::string({static_cast<char>(len >> 8), static_cast<char>(len)}) + payload;
        out = out.substr(0, 2) + app1 + out.substr(2);
    }
    return out;
}

// Writes an RGB picture as a PNG file to look at.
inline void save_png(const std::string& path, const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h) {
    const std::string bytes = png_of(rgb, w, h, 3);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace test_support
