/*
 * Builds the icon table as spans over PNG byte arrays that are only declared here, so the image
 * bytes are not copied.
 */
#include "rhombel/video/draw/icons.hpp"

#include <cstddef>

namespace rhombel::video::embedded {
extern const unsigned char lyrandel_150[];
extern const std::size_t lyrandel_150_size;
extern const unsigned char lyrandel_130[];
extern const std::size_t lyrandel_130_size;
}  // namespace rhombel::video::embedded

namespace rhombel::video::draw {

// Both entries share one name, so only `size` tells them apart.
const std::array<Icon, 2> ICONS = {{
    {"lyrandel", 150, {embedded::lyrandel_150, embedded::lyrandel_150_size}},
    {"lyrandel", 130, {embedded::lyrandel_130, embedded::lyrandel_130_size}},
}};

}  // namespace rhombel::video::draw
