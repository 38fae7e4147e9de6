#include "ui/filenames.h"

#include <gtest/gtest.h>

struct SuffixCase
{
    const char *name;
    const char *filter;
    const char *expected;
};

class WithFilterSuffix : public ::testing::TestWithParam<SuffixCase>
{
};

TEST_P(WithFilterSuffix, AppendsTheFiltersFirstSuffixOnlyWhenTheNameHasNone)
{
    const SuffixCase &c = GetParam();
    EXPECT_EQ(withFilterSuffix(QString::fromUtf8(c.name), c.filter), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Names, WithFilterSuffix,
    ::testing::Values(SuffixCase { "/out/marks", "Tarvelo Marks (*.tmk)", "/out/marks.tmk" },
        SuffixCase { "/out/marks.txt", "Tarvelo Marks (*.tmk)", "/out/marks.txt" },
        // A name ending in a dot has no suffix either; the extension follows that dot.
        SuffixCase { "/out/marks.", "Tarvelo Marks (*.tmk)", "/out/marks..tmk" },
        SuffixCase { "/out/work", "Tarvelo Project (*.tarvelo)", "/out/work.tarvelo" },
        SuffixCase { "/out/cut-mask", "PNG (*.png)", "/out/cut-mask.png" },
        SuffixCase { "/out/cut", "JPEG (*.jpg *.jpeg)", "/out/cut.jpg" },
        SuffixCase { "/out/cut", "TIFF(*.tif *.tiff)", "/out/cut.tif" },
        SuffixCase { "/out/cut.jpeg", "JPEG (*.jpg *.jpeg)", "/out/cut.jpeg" },
        SuffixCase { "/out/cut.png", "JPEG (*.jpg *.jpeg)", "/out/cut.png" },
        // A dot in a folder name is no suffix of the file.
        SuffixCase { "/my.photos/cut", "BMP (*.bmp)", "/my.photos/cut.bmp" },
        SuffixCase { "/out/cut", "", "/out/cut" }),
    [](const ::testing::TestParamInfo<SuffixCase> &info) {
        return "Case" + std::to_string(info.index);
    });

TEST(ProposedFileName, IsTheFolderAndTheNameUpToItsFirstDot)
{
    EXPECT_EQ(proposedFileName("/home/u/holiday.beach.jpg"), "/home/u/holiday");
    EXPECT_EQ(proposedFileName("/home/u/holiday.beach.jpg", "-mask"), "/home/u/holiday-mask");
    EXPECT_EQ(proposedFileName("/out/cut.png"), "/out/cut");
    // A pasted photo has no folder: the working folder.
    EXPECT_EQ(proposedFileName("Untitled"), "./Untitled");
}
