// The pictures the catalogue shows are in the built bundle (drawn at build time by tools/bundle_art): a thumbnail for
// every row of every grid, and the tabs in both looks.

#include "catalogue/part_id_tables.h"
#include "platform/core/format.h"
#include "platform/foundation/bundle.h"
#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace catalogue {
namespace {

bool inBundle(const std::string& name) { return platform::Bundle::main().pathForResource(name, "png").has_value(); }

TEST(BundlePictures, EveryGridRowHasItsThumbnail) {
    const auto& tables = PartIdTables::shared();
    int checked = 0;
    for (int g = 0; g < kGridListCount; ++g) {
        auto list = GridList(g);
        bool colours = list == GridList::HAIRCOLOR_PIC_SHOW || list == GridList::SKINCOLOR_PIC_SHOW;
        for (int row = 0; row < tables.rowCount(list); ++row) {
            auto name = tables.thumbnailName(list, row);
            ASSERT_TRUE(name);
            if (colours && row + 1 < tables.rowCount(list)) continue;  // swatches are colours, not pictures
            EXPECT_TRUE(inBundle(std::string(*name))) << catalogue::name(list) << " row " << row << ": " << *name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1900);
}

TEST(BundlePictures, TheTabsInBothLooksAndTheThumbnailsOfOneGridDiffer) {
    for (int i = 1; i <= 17; ++i) {
        EXPECT_TRUE(inBundle(platform::format("1-%02d", i))) << i;
        EXPECT_TRUE(inBundle(platform::format("1b-%02d", i))) << i;
    }
    // The first screenful of the man's hair grid: nine different pictures.
    const auto& tables = PartIdTables::shared();
    std::set<std::string> pictures;
    for (int row = 0; row < 9; ++row) {
        auto name = tables.thumbnailName(GridList::HAIR_MAN_PIC_SHOW, row);
        auto path = platform::Bundle::main().pathForResource(std::string(*name), "png");
        ASSERT_TRUE(path) << *name;
        auto image = platform::Image::fromFile(*path);
        ASSERT_TRUE(image) << *name;
        pictures.insert(std::string((*image)->rgba().begin(), (*image)->rgba().end()));
    }
    EXPECT_EQ(pictures.size(), 9u);
}

}  // namespace
}  // namespace catalogue
