// The JSON text the tool prints: layout, key order, number forms and escapes.
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "rhombel/files/json_text.hpp"

namespace {

using nlohmann::json;
using rhombel::pretty_json;

// Builds one object with a member for each form under test, prints it inside an array and compares
// the whole text at once, so a changed indent, key order, number form or escape fails here.
TEST(PrettyJson, LayoutOrderNumbersAndEscapes) {
    const double inf = std::numeric_limits<double>::infinity();
    json o = json::object();
    o["eq_1k"] = 22.0;
    o["eq_125"] = -12.0;
    // 0.00001 stays in plain decimals and 0.000001 turns into 1e-6; 1e15 and 1e16 bracket the same
    // switch for large numbers.
    o["dynamics"] = 0.00001;
    o["dynamic_range"] = 0.000001;
    o["big"] = 1e16;
    o["huge"] = 1e15;
    // JSON can't write infinity or NaN, so both are expected as null.
    o["inf"] = inf;
    o["nan"] = std::nan("");
    o["none"] = nullptr;
    o["yes"] = true;
    // The space after \x01 ends the hex escape; é is expected to pass through unescaped.
    o["text"] = "a \"q\" \\ \n\t\x01 é";
    o["empty_list"] = json::array();
    o["empty_object"] = json::object();
    o["list"] = json::array({0.25, false});
    const std::string want =
        "[\n"
        "  {\n"
        "    \"big\": 1e16,\n"
        "    \"dynamic_range\": 1e-6,\n"
        "    \"dynamics\": 0.00001,\n"
        "    \"empty_list\": [],\n"
        "    \"empty_object\": {},\n"
        "    \"eq_125\": -12.0,\n"
        "    \"eq_1k\": 22.0,\n"
        "    \"huge\": 1000000000000000.0,\n"
        "    \"inf\": null,\n"
        "    \"list\": [\n"
        "      0.25,\n"
        "      false\n"
        "    ],\n"
        "    \"nan\": null,\n"
        "    \"none\": null,\n"
        "    \"text\": \"a \\\"q\\\" \\\\ \\n\\t\\u0001 é\",\n"
        "    \"yes\": true\n"
        "  }\n"
        "]";
    EXPECT_EQ(pretty_json(json::array({o})), want);
    EXPECT_EQ(pretty_json(json::array()), "[]");
}

}  // namespace
