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
