// The gallery: every listed program is built and has its picture in docs/gallery/, made
// by bench/gallery, and every picture is a whole SVG document of a screen
// that shows something; no picture is left of a program that is gone.
#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"

namespace {

const std::string gallery = std::string(SUITE_SOURCE_DIR) + "/docs/gallery";

std::size_t count(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The characters XML gives a meaning to appear only as markup or escaped.
bool entities_well_formed(const std::string &svg)
{
    for (std::size_t at = svg.find('&'); at != std::string::npos; at = svg.find('&', at + 1)) {
        bool known = false;
        for (const char *e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
            known = known || svg.compare(at, std::char_traits<char>::length(e), e) == 0;
        if (!known)
            return false;
    }
    return true;
}

// A frame of an animated picture: a group straight inside the picture, as
// it is drawn with no animation, and the animation of whether it shows.
struct Frame {
    bool hidden = false;        // hidden when nothing animates it
    std::string attribute;      // the attribute the animation sets
    std::vector<std::string> values;
    std::vector<double> key_times;
};

std::string attribute_of(const std::string &tag, const std::string &name)
{
    std::size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos)
        return "";
    at += name.size() + 3;
    return tag.substr(at, tag.find('"', at) - at);
}

std::vector<std::string> split(const std::string &list)
{
    std::vector<std::string> out;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ';');)
        out.push_back(item);
    return out;
}

// The groups straight inside the <svg> element, with the first <animate>
// straight inside each.
std::vector<Frame> frames_of(const std::string &svg)
{
    std::vector<Frame> out;
    int depth = 0;
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        std::size_t end = svg.find('>', at);
        std::string tag = svg.substr(at, end - at + 1);
        bool closing = tag[1] == '/';
        bool empty = tag[tag.size() - 2] == '/';
        if (!closing && depth == 1 && tag.compare(0, 3, "<g ") == 0) {
            Frame f;
            f.hidden = attribute_of(tag, "visibility") == "hidden" ||
                       attribute_of(tag, "display") == "none";
            out.push_back(f);
        }
        if (!closing && depth == 2 && tag.compare(0, 9, "<animate ") == 0 && !out.empty() &&
            out.back().attribute.empty()) {
            out.back().attribute = attribute_of(tag, "attributeName");
            out.back().values = split(attribute_of(tag, "values"));
            for (const std::string &k : split(attribute_of(tag, "keyTimes")))
                out.back().key_times.push_back(std::stod(k));
        }
        if (closing)
            --depth;
        else if (!empty)
            ++depth;
    }
    return out;
}

// Whether a frame shows at a fraction of the cycle, as a discrete animation
// gives it: the value of the last key time reached.
bool shows_at(const Frame &f, double when)
{
    std::string value;
    for (std::size_t k = 0; k < f.key_times.size() && k < f.values.size(); ++k) {
        if (f.key_times[k] <= when)
            value = f.values[k];
    }
    return value == "visible" || value == "inline";
}

}  // namespace

TEST(Gallery, EveryBuiltProgramHasAWholePicture)
{
    std::vector<std::string> names = harness::listed_programs();
    ASSERT_GT(names.size(), 1u) << "programs/index.txt lists no program";
    int pictures = 0;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(harness::built(name)) << name << " is listed but not built";
        std::string path = gallery + "/" + name + ".svg";
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            ADD_FAILURE() << path << " is missing: run bench/gallery " << name;
            continue;
        }
        std::ostringstream content;
        content << in.rdbuf();
        std::string svg = content.str();
        ASSERT_GT(svg.size(), 400u) << path;
        EXPECT_EQ(svg.compare(0, 5, "<svg "), 0) << svg.substr(0, 80);
        EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
        EXPECT_EQ(count(svg, "<svg"), 1u);
        // a screen with something on it, every text closed
        EXPECT_GE(count(svg, "<text "), 1u) << path << " shows a blank screen";
        EXPECT_EQ(count(svg, "<text "), count(svg, "</text>"));
        EXPECT_EQ(count(svg, "<g "), count(svg, "</g>"));
        EXPECT_TRUE(entities_well_formed(svg));
        // nothing fetched when it is shown
        EXPECT_EQ(svg.find("href"), std::string::npos);
        EXPECT_EQ(svg.find("url("), std::string::npos);
        EXPECT_EQ(svg.find("@import"), std::string::npos);
        ++pictures;
    }
    EXPECT_GT(pictures, 0) << "no program is built";
}

TEST(Gallery, EveryPictureIsOfAListedProgram)
{
    std::vector<std::string> names = harness::listed_programs();
    DIR *d = opendir(gallery.c_str());
    ASSERT_NE(d, nullptr) << gallery;
    while (dirent *e = readdir(d)) {
        std::string file = e->d_name;
        if (file[0] == '.')
            continue;
        EXPECT_GT(file.size(), 4u);
        EXPECT_EQ(file.substr(file.size() - 4), ".svg") << file;
        std::string name = file.substr(0, file.size() - 4);
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end())
            << file << " is the picture of no program in programs/index.txt";
    }
    closedir(d);
}

// An animated picture shows its first frame where nothing animates it (an
// image viewer, a renderer without animations): the first frame's group is
// drawn, every other one hidden. Animated, each frame shows in its own slice
// of the cycle and only there.
TEST(Gallery, AnimatedPicturesShowTheirFirstFrameUnanimated)
{
    int animated = 0;
    std::vector<std::string> names;
    DIR *d = opendir(gallery.c_str());
    ASSERT_NE(d, nullptr) << gallery;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string &name : names) {
        std::string svg = harness::read_file(gallery + "/" + name);
        if (svg.find("<animate ") == std::string::npos)
            continue;
        SCOPED_TRACE(name);
        ++animated;
        std::vector<Frame> frames = frames_of(svg);
        ASSERT_GE(frames.size(), 2u);
        const std::size_t n = frames.size();
        for (std::size_t i = 0; i < n; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_EQ(frames[i].hidden, i > 0);
            ASSERT_FALSE(frames[i].attribute.empty()) << "a frame not animated";
            for (std::size_t j = 0; j < n; ++j)
                EXPECT_EQ(shows_at(frames[i], (j + 0.5) / n), i == j) << "in slice " << j;
        }
    }
    EXPECT_GT(animated, 0) << "no animated picture";
}
