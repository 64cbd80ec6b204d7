// Fuzz target: the photo decoders' wrappers (JPEG, PNG, EXIF orientation). Every input is
// decoded as both kinds under small limits, so a header may ask for memory only within
// them; any crash, sanitizer report or leak is a fault.
#include <cstddef>
#include <cstdint>
#include <span>

#include "rhombel/sys/linux/decoded_picture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rhombel::sys::linux;
    const std::span<const std::uint8_t> bytes(data, size);
    const PictureLimits limits{2048, 1 << 18};
    for (const PictureKind kind : {PictureKind::Jpeg, PictureKind::Png}) {
        for (const Alpha alpha : {Alpha::Premultiplied, Alpha::Straight}) {
            auto picture = decode_picture(bytes, kind, limits, alpha);
            if (picture && picture->rgba.size() != std::size_t{picture->width} * picture->height * 4) {
                __builtin_trap();
            }
        }
    }
    (void)exif_orientation(bytes);
    return 0;
}
