#include "doctor/DoctorChecks.h"

#include "context/ApplicationContext.h"
#include "protocol/VersionText.h"
#include "update/Environment.h"
#include "update/ServerAddress.h"
#include "ftdi/DynamicD2xx.h"
#include "usbserial/LibftdiBackend.h"

#include <algorithm>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// The doctor's checks that open no port: the FTDI libraries and the
// version server.
namespace talvex::cli {

bool libftdiFound(const std::string& nameOrPath)
{
#ifdef _WIN32
    HMODULE library = ::LoadLibraryA(nameOrPath.c_str());
    if (library != nullptr)
        ::FreeLibrary(library);
    return library != nullptr;
#else
    void* library = ::dlopen(nameOrPath.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (library != nullptr)
        ::dlclose(library);
    return library != nullptr;
#endif
}

Finding checkFtdiLibraries(ApplicationContext& context, const SystemPaths& paths)
{
    const bool d2xx = static_cast<bool>(DynamicD2xx::load());
    const FtdiLoadResult chosen = context.loadUsbSerialLibrary();
    Finding finding {"ftdi-library", "", Finding::Level::Ok, "", {}};
    finding.text = "D2XX (" + defaultD2xxLibraryName() + ") " + (d2xx ? "found" : "not found") + "; ";
    std::string libftdiFix = "sudo apt-get install libftdi1-2";
#ifdef _WIN32
    (void)paths;
    finding.text += std::string("libftdi (libftdi1.dll) ") + (libftdiFound("libftdi1.dll") ? "found" : "not found");
#else
    // Loaded as the USB serial tool loads it, so a libftdi it refuses is named.
    const std::string name = paths.libftdi.empty() ? defaultLibftdiLibraryName() : paths.libftdi;
    const FtdiLoadResult libftdi = loadLibftdi(name);
    if (libftdi) {
        finding.text += libftdi.backend->name() + " found";
    } else if (!libftdiFound(name)) {
        finding.text += "libftdi (" + name + ") not found";
    } else {
        std::string why = libftdi.error;
        if (!why.empty() && why.back() == '.')
            why.pop_back();
        finding.text += why;
        libftdiFix = "install libftdi 1.5 or later: the package libftdi1-2 of a newer release, or libftdi built "
                     "from source";
    }
#endif
    if (chosen)
        finding.text += "; the USB serial number goes through " + chosen.backend->name();
    if (!chosen) {
        finding.level = Finding::Level::Problem;
        finding.text += ": the USB serial number cannot be read or written";
        finding.fixes.push_back(libftdiFix);
    }
    return finding;
}

Finding checkVersionServer(const VersionServer& server)
{
    const ProxyChoice proxy = proxyFromEnvironment(server.scheme, server.host, processEnvironment());
    const std::string via = proxy.url.empty()
        ? std::string("asked directly")
        : "asked through the proxy " + proxy.url + " (from " + proxy.variable + ")";
    LatestVersions latest;
    const VersionCheckResult result = checkVersionDetailed(latest, {}, server);
    Finding finding {"version-server", serverUrl(server), Finding::Level::Problem, "", {}};
    const std::string proxyFix = proxy.url.empty()
        ? std::string("if this network reaches the web only through a proxy, name it: export ") +
              (server.scheme == "https" ? "https_proxy" : "http_proxy") + "=http://PROXY:PORT"
        : "check the proxy setting " + proxy.variable + "=" + proxy.url + ", or unset it if this network needs none";
    const std::string serverFix = "name another server: talvexctl doctor --server URL, or the setting "
                                  "TALVEX_VERSION_SERVER or ~/.config/talvex/version-server";
    const std::string why = result.error.empty() ? "" : " (" + result.error + ")";
    switch (result.status) {
    case VersionCheckStatus::SocketsNotStarted:
        finding.text = "the HTTP client did not start" + why;
        return finding;
    case VersionCheckStatus::HostNotResolved:
        finding.text = (proxy.url.empty() ? "its name " + server.host : "the proxy's name") + " does not resolve; " +
                       via + why;
        finding.fixes = {proxyFix, serverFix};
        return finding;
    case VersionCheckStatus::ConnectFailed:
        finding.text = (proxy.url.empty() ? std::string("no connection") : "no connection to the proxy") + "; " + via +
                       why;
        finding.fixes = {proxyFix, serverFix};
        return finding;
    case VersionCheckStatus::Checked: break;
    }
    switch (result.reply) {
    case VersionReply::Named:
        finding.level = Finding::Level::Ok;
        finding.text = "answers; " + via + ": latest firmware " + firmwareRevisionText(latest.latestFwVersion) +
                       (result.named.software ? ", software " + toolVersionText(latest.latestSwVersion) : "");
        return finding;
    case VersionReply::NotOk:
        finding.text = "answered HTTP status " + std::to_string(result.httpStatus) + "; " + via;
        if (result.httpStatus == 407)
            finding.fixes.push_back("the proxy wants a user name and password: " + proxy.variable +
                                    "=http://USER:PASSWORD@HOST:PORT");
        else
            finding.fixes = {proxy.url.empty() ? serverFix : proxyFix, serverFix};
        break;
    case VersionReply::TimedOut:
        finding.text = "no answer in time; " + via;
        finding.fixes = {proxyFix, serverFix};
        break;
    default:
        finding.text = "named no version; " + via + why;
        finding.fixes = {serverFix};
        break;
    }
    // Two equal steps say it once.
    finding.fixes.erase(std::unique(finding.fixes.begin(), finding.fixes.end()), finding.fixes.end());
    return finding;
}

} // namespace talvex::cli
