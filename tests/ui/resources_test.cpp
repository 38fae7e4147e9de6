// The compiled-in pictures the interface names: each icon draws, and each has a dimmed twin that
// buttons show when disabled.
#include <QDirIterator>
#include <QFileInfo>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace {

TEST(ResourcesTest, EveryIconDrawsAndHasADisabledTwin)
{
    int icons = 0;
    QDirIterator it(":/img", { "*.svg" }, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(QSvgRenderer(path).isValid());
        ++icons;
        const QString stem = QFileInfo(path).completeBaseName();
        if (stem == "app-icon" || stem.endsWith("-disabled"))
            continue;
        EXPECT_TRUE(QFileInfo::exists(":/img/" + stem + "-disabled.svg"));
    }
    EXPECT_GT(icons, 0) << "the resource bundle is not registered";
}

} // namespace
