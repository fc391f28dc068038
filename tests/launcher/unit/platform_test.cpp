// What the processes the launcher starts get from it.
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace lumora {
namespace {

namespace fs = std::filesystem;

// An xdg-open on the PATH that notes whether descriptor 100 came with it.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lumora-opener-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "xdg-open") << "#!/bin/sh\nif [ -e /proc/$$/fd/100 ]; then echo inherited; else echo clean; fi > '"
                                         << (dir_ / "seen").string() << "'\n";
        fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
        path_ = std::getenv("PATH");
        setenv("PATH", (dir_.string() + ":" + path_).c_str(), 1);
    }

    void TearDown() override
    {
        setenv("PATH", path_.c_str(), 1);
        fs::remove_all(dir_);
    }

    std::string seen() const
    {
        std::string word;
        std::ifstream(dir_ / "seen") >> word;
        return word;
    }

    fs::path dir_;
    std::string path_;
};

// Connections are accepted while the browser starts; one that it inherited would stay
// open after the launcher closed it.
TEST_F(FakeOpener, TheBrowserInheritsNoSocket)
{
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    ASSERT_EQ(dup2(socket, 100), 100);  // a descriptor without close-on-exec
    EXPECT_EQ(platform::launch("http://127.0.0.1:47629/"), std::nullopt);
    close(100);
    close(socket);
    EXPECT_EQ(seen(), "clean");
}

}  // namespace
}  // namespace lumora
