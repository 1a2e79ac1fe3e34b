// A finished file says where it came from, and keeps no password.
#include "jobs/FileFinalizer.h"

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/xattr.h>

#include "support/TemporaryFolder.h"

namespace tarvo {

namespace {

std::string attribute(const std::string& path, const char* name) {
    char value[4096];
    const ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
    return length < 0 ? "no attribute" : std::string(value, static_cast<std::size_t>(length));
}

std::string onlyTextOf(const std::string& list) {
    plist_t root = nullptr;
    plist_from_bin(list.data(), static_cast<std::uint32_t>(list.size()), &root);
    const std::unique_ptr<void, decltype(&plist_free)> owned(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_ARRAY || plist_array_get_size(root) != 1)
        return "no array of one";
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(plist_array_get_item(root, 0), &length);
    return text ? std::string(text, length) : "no text";
}

} // namespace

TEST(FileFinalizer, TheAddressIsNotedInBothFormsWithoutItsPassword) {
    const test::TemporaryFolder folder;
    const std::string path = folder.write("file", "content");
    FileFinalizer(path).setWhereFrom("https://bob:secret@example.com/a%20b?q=1");
    EXPECT_EQ(attribute(path, "user.xdg.origin.url"), "https://example.com/a%20b?q=1");
    const std::string list = attribute(path, "user.com.apple.metadata:kMDItemWhereFroms");
    EXPECT_EQ(list.substr(0, 8), "bplist00");
    EXPECT_EQ(onlyTextOf(list), "https://example.com/a%20b?q=1");
    FileFinalizer(path).setWhereFrom("http://[::1");
    EXPECT_EQ(attribute(path, "user.xdg.origin.url"), "https://example.com/a%20b?q=1");
    EXPECT_EQ(test::contentOf(path), "content");
    FileFinalizer(folder.path("missing")).setWhereFrom("https://example.com/");
    EXPECT_FALSE(std::filesystem::exists(folder.path("missing")));
}

TEST(FileFinalizer, TouchBringsTheDateUpToNow) {
    const test::TemporaryFolder folder;
    const std::string path = folder.write("file", "content");
    const auto before = std::filesystem::last_write_time(path);
    std::filesystem::last_write_time(path, before - std::chrono::hours(48));
    FileFinalizer(path).touch();
    EXPECT_GE(std::filesystem::last_write_time(path), before);
}

} // namespace tarvo
