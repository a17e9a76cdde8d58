// The shipped loader descriptions against the virtual targets' geometry and the images they
// name: every description in the package folders of the build, checked as the program will
// read it.
#include "loader_cases.h"
#include "loader_image.h"
#include "models.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

using namespace bench;

namespace {

// Set in main before RUN_ALL_TESTS(). The parameter list does not depend on it, so only running
// test bodies read it.
std::string g_build;

// Holds the file's bytes unchanged and searches them by pattern instead of parsing XML, so tags
// have to be spelled and spaced exactly as the patterns expect.
struct Description
{
    std::string text;
    // Returns the first match. An absent element and an empty one both give "", and an element
    // with child tags does not match, because the captured text stops at the first '<'.
    std::string element(const std::string& name) const
    {
        std::smatch m;
        const std::regex re("<" + name + ">([^<]*)</" + name + ">");
        return std::regex_search(text, m, re) ? m[1].str() : std::string();
    }
    // The count is decimal and the size hexadecimal, in file order: "<block>4 0x8000</block>"
    // gives {4, 32768}. An entry written any other way is skipped, which then shows as a wrong
    // total against the model's flash size.
    std::vector<std::pair<uint32_t, uint32_t>> blocks() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        const std::regex re("<block>([0-9]+) (0x[0-9A-Fa-f]+)</block>");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
            out.emplace_back(std::stoul((*it)[1]), std::stoul((*it)[2], nullptr, 16));
        return out;
    }
    // Base, then size, both hexadecimal. File order is kept because the caller compares the list
    // with the model's element by element.
    std::vector<std::pair<uint32_t, uint32_t>> ram() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        const std::regex re("<ram>(0x[0-9A-Fa-f]+) (0x[0-9A-Fa-f]+)</ram>");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
            out.emplace_back(std::stoul((*it)[1], nullptr, 16), std::stoul((*it)[2], nullptr, 16));
        return out;
    }
};

Description readDescription(const std::string& folder, const std::string& image)
{
    // Binary mode keeps line ends and UTF-8 bytes as they are. A file that cannot be opened yields
    // empty text, which the tests use as the sign of a missing description.
    std::ifstream in(g_build + "/" + folder + "/" + image + ".flash", std::ios::binary);
    return Description{std::string((std::istreambuf_iterator<char>(in)), {})};
}

// The options an image understands, as its description must document them.
std::vector<std::string> optionsOf(const ImageCase& c)
{
    switch (c.info) {
    case InfoRule::None: return {};
    case InfoRule::NoBootBlock: return {"--info_memory", "--info_memory_boot", "--erase_all", "--restore_boot"};
    case InfoRule::NoSector0: return {"--info_memory", "--info_memory_factory", "--erase_all"};
    // WholeBlock and Protected share this list: they differ in how sector 0 is treated, not in the
    // options offered. A new InfoRule lands here too unless it gets its own case.
    default: return {"--info_memory", "--erase_all"};
    }
}

class Descriptions : public ::testing::TestWithParam<ImageCase>
{
};

TEST_P(Descriptions, FollowTheTargetAndFitTheImage)
{
    const ImageCase& c = GetParam();
    const vsim::TargetModel& model = *vsim::findModel(c.model);
    const Description d = readDescription("flashloaders_plastic", c.image);
    // Has to stop the test here: std::stoul throws on the empty strings that element() would
    // return from an empty text.
    ASSERT_FALSE(d.text.empty()) << c.image << " has no description in flashloaders_plastic";

    EXPECT_EQ(d.element("exe"), c.image + ".elf");
    EXPECT_EQ(std::stoul(d.element("flash_base"), nullptr, 16), model.flashBase);
    // Sums count times size over the block list; for example, 4 blocks of 0x8000 and 2 of 0x10000
    // make 0x40000, which has to equal the model's flash size exactly.
    uint32_t total = 0;
    uint32_t largest = 0;
    for (const auto& [count, size] : d.blocks()) {
        total += count * size;
        largest = std::max(largest, size);
        EXPECT_EQ(size % model.pageSize, 0u) << "a block is whole erase pages";
    }
    EXPECT_EQ(total, model.flashSize);
    // The RAM map is the target's, area by area.
    std::vector<std::pair<uint32_t, uint32_t>> ram;
    // Vector equality also checks order, so the description has to list its areas in the model's
    // order.
    for (const auto& region : model.ram)
        ram.emplace_back(region.base, region.size);
    EXPECT_EQ(d.ram(), ram);

    LoaderImage image;
    // load() returns an error text, so comparing with "" prints the reason on failure. The symbols
    // read below depend on it having succeeded.
    ASSERT_EQ(image.load(g_build + "/flashloaders_plastic/" + c.image + ".elf"), "");
    const uint32_t buffer = image.at("FlashBufferEnd") - image.at("FlashBufferStart");
    const uint32_t page = std::stoul(d.element("page"));
    EXPECT_GT(page, 0u);
    EXPECT_LE(page, buffer);
    EXPECT_LE(largest, buffer) << "one block is written per call through the buffer";

    // The trailing space keeps a longer option from standing in for a shorter one:
    // "--info_memory_boot " does not contain "--info_memory ".
    for (const std::string& option : optionsOf(c))
        EXPECT_NE(d.element("args_doc").find(option + " "), std::string::npos) << option << " undocumented";
    // The boot-area family starts from its boot area, the others offer their UART boot loader.
    EXPECT_EQ(d.element("uart"), c.group == Group::BootArea ? "" : "1");
}

// The program reads the characters as Latin-1 and decodes args_doc's bytes as UTF-8, so the
// file declares ISO-8859-1 and holds UTF-8 bytes: Russian and English text, one option a line.
TEST_P(Descriptions, ArgumentTextSurvivesTheProgramsDecoding)
{
    const Description d = readDescription("flashloaders_plastic", GetParam().image);
    // rfind with position 0 can match only at the very start, so the declaration must be the first
    // bytes of the file, with no byte order mark or blank before it.
    EXPECT_EQ(d.text.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0), 0u);
    const std::string doc = d.element("args_doc");
    EXPECT_NE(doc.find("\xD0"), std::string::npos) << "Cyrillic letters are two UTF-8 bytes from 0xD0";
    EXPECT_NE(doc.find(" / "), std::string::npos) << "Russian / English";
}

TEST_P(Descriptions, CeramicOffersTheSameDescription)
{
    // Only the BootArea and HighRam images belong in this folder. For the LowRam and Kelmot ones
    // the test demands that no description is there, so adding one fails as surely as leaving out
    // an expected one.
    const ImageCase& c = GetParam();
    const Description ceramic = readDescription("flashloaders_ceramic", c.image);
    const bool inCeramic = c.group == Group::BootArea || c.group == Group::HighRam;
    EXPECT_EQ(!ceramic.text.empty(), inCeramic);
    if (inCeramic) {
        EXPECT_EQ(ceramic.text, readDescription("flashloaders_plastic", c.image).text);
        // Checks only that the image can be opened; its contents are not compared with the plastic
        // folder's.
        std::ifstream elf(g_build + "/flashloaders_ceramic/" + c.image + ".elf");
        EXPECT_TRUE(elf.good());
    }
}

// The image name becomes the last part of the test name, as in
// Images/Descriptions.CeramicOffersTheSameDescription/FlashAzurin. GoogleTest needs these suffixes
// unique and free of punctuation, so image names in the table must be too.
INSTANTIATE_TEST_SUITE_P(Images, Descriptions, ::testing::ValuesIn(imageCases()),
                         [](const ::testing::TestParamInfo<ImageCase>& testCase) { return testCase.param.image; });

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed the --gtest_ flags it knows, so exactly the program name
    // and the build folder should remain. Exit code 2 tells wrong usage from failed tests, which
    // give 1.
    if (argc != 2) {
        fprintf(stderr, "usage: loader_descriptions_test <build folder>\n");
        return 2;
    }
    g_build = argv[1];
    return RUN_ALL_TESTS();
}
