// Server addresses as users write them, the proxy the environment names,
// and the version server setting.
#include "update/Environment.h"
#include "update/ServerAddress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

using namespace talvex;

namespace {

EnvironmentLookup table(std::map<std::string, std::string> values)
{
    return [values](const std::string& name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

std::string urlOf(std::string_view text)
{
    const auto server = parseServerAddress(text);
    return server ? serverUrl(*server) : "(none)";
}

} // namespace

TEST(ServerAddress, UrlsAndHostsBecomeTheDocumentsAddress)
{
    EXPECT_EQ(serverUrl(VersionServer {}), "http://www.talvex.example/version.html");
    EXPECT_EQ(urlOf("https://updates.example.org"), "https://updates.example.org/version.html");
    EXPECT_EQ(urlOf("HTTPS://updates.example.org:8443/talvex/v.txt?x=1#top"),
              "https://updates.example.org:8443/talvex/v.txt?x=1");
    EXPECT_EQ(urlOf("http://updates.example.org:80/"), "http://updates.example.org/version.html");
    EXPECT_EQ(urlOf("127.0.0.1:8080"), "http://127.0.0.1:8080/version.html");
    EXPECT_EQ(urlOf("[::1]:8080"), "http://[::1]:8080/version.html");
    EXPECT_EQ(urlOf("::1"), "http://[::1]/version.html");
    EXPECT_EQ(urlOf("http://[fe80::1]/v"), "http://[fe80::1]/v");

    const auto secure = parseServerAddress("https://updates.example.org");
    ASSERT_TRUE(secure);
    EXPECT_EQ(secure->port, 443);
    EXPECT_EQ(secure->host, "updates.example.org");
}

TEST(ServerAddress, WhatIsNoAddressIsRefused)
{
    for (const char* text : {"", "ftp://example.org/", "http://", "http://:80/", "host:", "host:0", "host:65536",
                             "host:8o", "[::1", "[::1]x", "http://user:secret@example.org/", "two words",
                             "http://example.org:99999/", "file:///etc/passwd"})
        EXPECT_FALSE(parseServerAddress(text)) << text;
}

TEST(ProxyChoice, TheVariablesCurlReads)
{
    const auto env = table({{"http_proxy", "http://proxy:3128"},
                            {"HTTP_PROXY", "http://cgi-injected:1"},
                            {"HTTPS_PROXY", "http://secure-proxy:3129"},
                            {"no_proxy", ".internal.example, intranet"}});
    EXPECT_EQ(proxyFromEnvironment("http", "www.talvex.example", env).url, "http://proxy:3128");
    EXPECT_EQ(proxyFromEnvironment("http", "www.talvex.example", env).variable, "http_proxy");
    EXPECT_EQ(proxyFromEnvironment("https", "www.talvex.example", env).url, "http://secure-proxy:3129");
    EXPECT_EQ(proxyFromEnvironment("https", "www.talvex.example", env).variable, "HTTPS_PROXY");
    EXPECT_TRUE(proxyFromEnvironment("http", "a.internal.example", env).url.empty());
    EXPECT_TRUE(proxyFromEnvironment("http", "INTRANET", env).url.empty());
    EXPECT_FALSE(proxyFromEnvironment("http", "notintranet", env).url.empty()) << "a suffix is no domain";
    // Upper-case HTTP_PROXY alone is not used for http.
    EXPECT_TRUE(proxyFromEnvironment("http", "x.example", table({{"HTTP_PROXY", "http://p:1"}})).url.empty());
    EXPECT_EQ(proxyFromEnvironment("http", "x.example", table({{"ALL_PROXY", "socks5://p:1"}})).url, "socks5://p:1");
    EXPECT_TRUE(proxyFromEnvironment("http", "x.example", table({{"http_proxy", ""}})).url.empty());
}

TEST(ProxyChoice, LoopbackAndStarNeverGoThroughAProxy)
{
    const auto env = table({{"http_proxy", "http://proxy:3128"}});
    for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "printer.localhost", "::1", "[::1]"})
        EXPECT_TRUE(proxyFromEnvironment("http", host, env).url.empty()) << host;
    EXPECT_FALSE(proxyFromEnvironment("http", "127.example", env).url.empty());
    EXPECT_TRUE(noProxyCovers("*", "anything.example"));
    EXPECT_FALSE(noProxyCovers("", "anything.example"));
    EXPECT_TRUE(noProxyCovers("[fe80::1]", "fe80::1"));
}

TEST(VersionServerSetting, VariableBeforeFilesAndBadTextsSaid)
{
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path directory
        = std::filesystem::temp_directory_path() / ("talvex-setting-" + std::to_string(stamp));
    std::filesystem::create_directories(directory);
    const std::string user = (directory / "user").string();
    const std::string system = (directory / "system").string();
    std::ofstream(system) << "https://system.example/v.html\n";

    VersionServerSetting setting = readVersionServerSetting(table({}), {user, system});
    ASSERT_TRUE(setting.server);
    EXPECT_EQ(serverUrl(*setting.server), "https://system.example/v.html");
    EXPECT_EQ(setting.source, system);

    std::ofstream(user) << "  updates.example.org:8080  \nignored\n";
    setting = readVersionServerSetting(table({}), {user, system});
    ASSERT_TRUE(setting.server);
    EXPECT_EQ(serverUrl(*setting.server), "http://updates.example.org:8080/version.html");

    setting = readVersionServerSetting(table({{"TALVEX_VERSION_SERVER", "http://env.example/"}}), {user, system});
    ASSERT_TRUE(setting.server);
    EXPECT_EQ(setting.server->host, "env.example");
    EXPECT_EQ(setting.source, "TALVEX_VERSION_SERVER");

    setting = readVersionServerSetting(table({{"TALVEX_VERSION_SERVER", "ftp://x/"}}), {user, system});
    EXPECT_FALSE(setting.server);
    EXPECT_NE(setting.error.find("\"ftp://x/\""), std::string::npos) << setting.error;

    setting = readVersionServerSetting(table({}), {(directory / "missing").string()});
    EXPECT_FALSE(setting.server);
    EXPECT_TRUE(setting.error.empty());
    std::filesystem::remove_all(directory);

    EXPECT_EQ(versionServerSettingFiles(table({{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}})).front(),
              "/x/talvex/version-server");
    EXPECT_EQ(versionServerSettingFiles(table({{"HOME", "/h"}})).front(), "/h/.config/talvex/version-server");
}
