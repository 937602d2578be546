// Reads the built LV2 bundle with lilv, the library that LV2 hosts (Ardour, Carla, jalv,
// Qtractor, JUCE's LV2 hosting) load plug-ins with, and asks of each patch parameter what a
// host asks to show it: whether it is an enumeration or a toggle, and the names of its values.
//   vt_lilv_tests BUNDLE.lv2 [gtest options]
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
std::string bundleDir;

constexpr const char* kPlugin = "https://vantrel.audio/plugins/vt-clipper";
constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core#";

struct Expected
{
    std::set<std::string> portProperties;
    std::vector<std::string> names; // the scale points' labels, by value
};

// The choices are enumerations named by their scale points; none is a toggle (JUCE writes
// lv2:toggled for on/off parameters only, and these are choices in every format: a toggle
// shows as a switch without the names). The numbers are neither.
const std::map<std::string, Expected> kParameters = {
    { "bypass", { { "enumeration" }, { "Active", "Bypass" } } },
    { "mode", { { "enumeration" }, { "Full", "Multiband" } } },
    { "shape", { { "enumeration" }, { "Triode", "Symmetric" } } },
    { "match", { { "enumeration" }, { "Off", "On" } } },
    { "drive", {} },
    { "ceiling", {} },
    { "soft", {} },
    { "low", {} },
    { "mid", {} },
    { "high", {} },
    { "mix", {} },
    { "out", {} },
};

struct NodeFree
{
    void operator() (LilvNode* n) const { lilv_node_free (n); }
};
struct NodesFree
{
    void operator() (LilvNodes* n) const { lilv_nodes_free (n); }
};
using Node = std::unique_ptr<LilvNode, NodeFree>;
using Nodes = std::unique_ptr<LilvNodes, NodesFree>;

class LilvBundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (world, nullptr);
        const Node bundle (lilv_new_file_uri (world, nullptr, (bundleDir + "/").c_str()));
        lilv_world_load_bundle (world, bundle.get());
        const Node uri (lilv_new_uri (world, kPlugin));
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.get());
        ASSERT_NE (plugin, nullptr) << "no " << kPlugin << " in " << bundleDir;
    }

    void TearDown() override { lilv_world_free (world); }

    Node lv2 (const char* name) const { return Node (lilv_new_uri (world, (std::string (kLv2) + name).c_str())); }

    // What the plug-in lists as patch:writable: the parameters a host shows and sets.
    std::vector<std::string> writableProperties() const
    {
        const Node writable (lilv_new_uri (world, "http://lv2plug.in/ns/ext/patch#writable"));
        const Nodes nodes (lilv_plugin_get_value (plugin, writable.get()));
        std::vector<std::string> uris;
        LILV_FOREACH (nodes, i, nodes.get())
        uris.push_back (lilv_node_as_uri (lilv_nodes_get (nodes.get(), i)));
        return uris;
    }

    // Every lv2:portProperty of the property, by its name in lv2core.
    std::set<std::string> portPropertiesOf (const LilvNode* property) const
    {
        const Nodes nodes (lilv_world_find_nodes (world, property, lv2 ("portProperty").get(), nullptr));
        std::set<std::string> names;
        LILV_FOREACH (nodes, i, nodes.get())
        {
            std::string uri = lilv_node_as_uri (lilv_nodes_get (nodes.get(), i));
            names.insert (uri.rfind (kLv2, 0) == 0 ? uri.substr (std::string (kLv2).size()) : uri);
        }
        return names;
    }

    std::vector<std::string> scalePointLabelsOf (const LilvNode* property) const
    {
        const Node label (lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label"));
        const Node value (lilv_new_uri (world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"));
        const Nodes points (lilv_world_find_nodes (world, property, lv2 ("scalePoint").get(), nullptr));
        std::map<float, std::string> byValue;
        LILV_FOREACH (nodes, i, points.get())
        {
            const auto* point = lilv_nodes_get (points.get(), i);
            const Node l (lilv_world_get (world, point, label.get(), nullptr));
            const Node v (lilv_world_get (world, point, value.get(), nullptr));
            EXPECT_TRUE (l != nullptr && v != nullptr) << "a scale point without a label or a value";
            if (l != nullptr && v != nullptr)
                byValue[lilv_node_as_float (v.get())] = lilv_node_as_string (l.get());
        }
        std::vector<std::string> labels;
        for (const auto& [v, l] : byValue)
            labels.push_back (l);
        return labels;
    }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
};

// lilv_world_ask on the property for lv2:portProperty, as hosts ask it: a choice is an
// enumeration (so a host shows a menu of its names, not a slider), and nothing is a toggle;
// then every port property and scale point that the property has.
TEST_F (LilvBundle, ChoicesAreEnumerationsNamedByTheirScalePoints)
{
    const auto properties = writableProperties();
    ASSERT_EQ (properties.size(), kParameters.size());
    for (const auto& uri : properties)
    {
        SCOPED_TRACE (uri);
        const std::string prefix = std::string (kPlugin) + ":";
        ASSERT_EQ (uri.rfind (prefix, 0), 0u);
        const auto expected = kParameters.find (uri.substr (prefix.size()));
        ASSERT_NE (expected, kParameters.end());

        const Node property (lilv_new_uri (world, uri.c_str()));
        const bool choice = ! expected->second.names.empty();
        EXPECT_EQ (lilv_world_ask (world, property.get(), lv2 ("portProperty").get(), lv2 ("enumeration").get()),
                   choice);
        EXPECT_FALSE (lilv_world_ask (world, property.get(), lv2 ("portProperty").get(), lv2 ("toggled").get()));
        EXPECT_EQ (portPropertiesOf (property.get()), expected->second.portProperties);
        EXPECT_EQ (scalePointLabelsOf (property.get()), expected->second.names);
    }
}

} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    if (argc != 2)
    {
        fprintf (stderr, "usage: vt_lilv_tests BUNDLE.lv2 [gtest options]\n");
        return 2;
    }
    bundleDir = argv[1];
    return RUN_ALL_TESTS();
}
