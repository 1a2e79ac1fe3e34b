// A finished file says where it came from, and keeps no password.
#include "jobs/FileFinalizer.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include "support/TemporaryFolder.h"
#include "support/Text.h"

namespace tarvo {

namespace {

std::string attribute(const std::string& path, const char* name) {
    char value[4096];
    const ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
    return length < 0 ? "no attribute" : std::string(value, static_cast<std::size_t>(length));
}

} // namespace

TEST(FileFinalizer, NotesTheAddressInBothFormsWithoutItsPassword) {
    const test::TemporaryFolder folder;
    const std::string path = folder.write("file", "content");
    FileFinalizer(path).setWhereFrom("https://bob:secret@example.com/a%20b?q=1");
    EXPECT_EQ(attribute(path, "user.xdg.origin.url"), "https://example.com/a%20b?q=1");
    const std::string list = attribute(path, "user.com.apple.metadata:kMDItemWhereFroms");
    EXPECT_TRUE(list.starts_with("bplist00"));
    EXPECT_TRUE(test::has(list, "https://example.com/a%20b?q=1"));
    EXPECT_FALSE(test::has(list, "secret"));
}

} // namespace tarvo
