// The shared folder's mount against curl on the same server: starts Apache with mod_dav over mutual TLS,
// mounts a domain of it through the real quarro-files-host, and times side by side the first read of a
// large file, the save of one (close returns once it is on the server) and `ls -la` of a large folder
// against curl's GET, PUT and PROPFIND with the same client certificate and pinned key. Also prints the
// host's resident memory, `git status` beside `rclone mount` of the same share, and what the server was
// asked through the mount for each step, from its access log. Needs root and FUSE, as the mount tests do.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FilesBenchSupport.hpp"
#include "FilesDomainConfigStore.hpp"
#include "quarro/platform/fileprovider/DomainLayout.hpp"
#include "quarro/platform/fileprovider/DomainService.hpp"
#include "quarro/platform/process/Process.hpp"
#include "quarro/testing/ApacheDavServer.hpp"
#include "quarro/testing/TempDir.hpp"

namespace {

using namespace quarro::files_bench;
using quarro::platform::fileprovider::DomainLayout;
using quarro::platform::fileprovider::DomainRoots;
using quarro::platform::fileprovider::DomainService;

constexpr const char* kDomain = "ws-bench";

struct Options {
  std::uint64_t sizeMiB = 1024;
  int entries = 2000;
  int rounds = 1;
  int bigFolder = 0;  // entries of the folder whose listing's memory is measured; 0: not measured
  bool smallFilesOnly = false;
};

void usage(std::FILE* to) {
  fmt::print(
      to,
      "usage: quarro_files_bench [--size-mib N] [--entries N] [--rounds N] [--big-folder N]\n"
      "                          [--small-files]\n"
      "Starts Apache with mod_dav over mutual TLS, mounts it through quarro-files-host and prints,\n"
      "beside curl on the same server (same client certificate, pinned key): the first read of an\n"
      "N MiB file (1024) against a GET, the save of one against a PUT, `ls -la` of a folder of N\n"
      "entries (2000) against a PROPFIND of depth 1, the host's resident memory, and the ratios with\n"
      "their goals. Each of N rounds (1) uses new files; the medians are printed. Then git status of\n"
      "a 5,000-file repository against the local disk (and `rclone mount` when rclone is installed),\n"
      "cp -r of 2,000 files of 4 KiB into the mount against curl's PUTs, grep -r over 10,000 files\n"
      "against curl's GETs, and with --big-folder N (say 1000000) the host's memory kept per entry\n"
      "after listing a folder of N entries, and its peak. --small-files times cp -r and grep -r alone,\n"
      "N rounds of each on new files. Needs root and FUSE.\n");
}

std::optional<Options> parse(int argc, char** argv, bool& help) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      help = true;
      return std::nullopt;
    }
    if (arg == "--small-files") {
      o.smallFilesOnly = true;
      continue;
    }
    if (!hasValue) return std::nullopt;
    const long long n = std::atoll(argv[++i]);
    if (n <= 0) return std::nullopt;
    if (arg == "--size-mib") {
      o.sizeMiB = static_cast<std::uint64_t>(n);
    } else if (arg == "--entries") {
      o.entries = static_cast<int>(std::min<long long>(n, 1'000'000));
    } else if (arg == "--rounds") {
      o.rounds = static_cast<int>(std::min<long long>(n, 100));
    } else if (arg == "--big-folder") {
      o.bigFolder = static_cast<int>(std::min<long long>(n, 10'000'000));
    } else {
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  bool help = false;
  const auto options = parse(argc, argv, help);
  if (help) {
    usage(stdout);
    return 0;
  }
  if (!options) {
    usage(stderr);
    return 2;
  }
  if (::geteuid() != 0) {
    fmt::print(stderr, "quarro_files_bench: needs root, to mount with FUSE as the mount tests do\n");
    return 1;
  }
  if (auto fuse = DomainService::fuseAvailable(); !fuse) {
    fmt::print(stderr, "quarro_files_bench: cannot mount: {}\n", fuse.error());
    return 1;
  }
  if (!quarro::testing::ApacheDavServer::available()) {
    fmt::print(stderr, "quarro_files_bench: apache2 with mod_dav and mod_ssl is not installed\n");
    return 1;
  }
  if (auto curl = timed({"curl", "--version"}); !curl) {
    fmt::print(stderr, "quarro_files_bench: curl is not installed\n");
    return 1;
  }

  const std::uint64_t size = options->sizeMiB * kBlock;
  quarro::testing::TempDir dir("quarro-files-bench");
  quarro::testing::ApacheDavServer apache;
  if (auto started = apache.start(); !started) {
    fmt::print(stderr, "quarro_files_bench: {}\n", started.error());
    return 1;
  }
  const fs::path share = apache.documentRoot();
  Curl curl(apache, dir.path());

  // What the server holds before the mount: a file to read per round and the large folder.
  if (options->smallFilesOnly) {
    fmt::print("quarro_files_bench: preparing the small files...\n");
  } else {
    fmt::print("quarro_files_bench: preparing {} MiB file(s) and a folder of {} entries...\n",
               options->sizeMiB, options->entries);
  }
  std::fflush(stdout);
  // The rounds of the large files and listings; --small-files rounds its own part instead.
  const int rounds = options->smallFilesOnly ? 0 : options->rounds;
  const int smallRounds = options->smallFilesOnly ? options->rounds : 1;
  for (int r = 0; r < rounds; ++r) {
    const fs::path file = share / fmt::format("read-{}.bin", r);
    if (!writeBlocks(file, options->sizeMiB)) {
      fmt::print(stderr, "quarro_files_bench: cannot write {}\n", file.string());
      return 1;
    }
    ageOnServer(file);
  }
  for (int r = 0; r < rounds; ++r) {
    const fs::path folder = share / fmt::format("many-{}", r);
    fs::create_directories(folder);
    for (int i = 0; i < options->entries; ++i) {
      const fs::path file = folder / fmt::format("entry-{:05}.txt", i);
      writeText(file, fmt::format("entry {}\n", i));
      ageOnServer(file);
    }
  }
  // A repository of small files in folders, committed, on the server and on the local disk.
  constexpr int kRepositoryFiles = 5000;
  const fs::path localRepository = dir.path() / "local-repository";
  // rclone's side has a copy of its own: each mount's git status rewrites the index with its own file times,
  // which would make the other's next run look at every file again.
  std::vector<fs::path> repositories = {share / "repository", share / "repository-rclone", localRepository};
  if (options->smallFilesOnly) repositories.clear();
  for (const fs::path& repository : repositories) {
    for (int i = 0; i < 50; ++i) fs::create_directories(repository / fmt::format("src/d{:02}", i));
    for (int i = 0; i < kRepositoryFiles; ++i)
      writeText(repository / fmt::format("src/d{:02}/file-{:04}.c", i % 50, i),
                fmt::format("int f{}();\n", i));
    const std::string at = repository.string();
    if (!timed({"git", "-C", at, "init", "-q"}) || !timed({"git", "-C", at, "add", "."}) ||
        !timed({"git", "-C", at, "-c", "user.name=bench", "-c", "user.email=bench@localhost", "commit", "-qm",
                "files"})) {
      fmt::print(stderr, "quarro_files_bench: git cannot make the repository\n");
      return 1;
    }
  }
  // The server writes in the repository as its own user.
  if (!options->smallFilesOnly &&
      !timed({"chown", "-R", "--reference=" + share.string(), (share / "repository").string(),
              (share / "repository-rclone").string()})) {
    fmt::print(stderr, "quarro_files_bench: cannot hand the repository to the server's user\n");
    return 1;
  }
  // Many small files: 10,000 on the server in 100 folders for grep -r, 2,000 of 4 KiB here in 20 for cp -r.
  constexpr int kGrepFiles = 10'000;
  constexpr int kCopyFiles = 2'000;
  // Each round has files of its own: none is in the host's cache or on the server before it.
  std::vector<std::vector<std::string>> grepPaths(smallRounds);
  std::vector<std::vector<std::pair<fs::path, std::string>>> copyFiles(smallRounds);
  const fs::path copyFrom = dir.path() / "small-write";
  for (int i = 0; i < kCopyFiles; ++i) {
    const std::string path = fmt::format("d{:02}/page-{:04}.bin", i % 20, i);
    fs::create_directories((copyFrom / path).parent_path());
    writeText(copyFrom / path, std::string(4096, static_cast<char>('a' + i % 26)));
  }
  for (int r = 0; r < smallRounds; ++r) {
    for (int i = 0; i < kGrepFiles; ++i) {
      const std::string path = fmt::format("small-read-{}/d{:02}/note-{:05}.txt", r, i % 100, i);
      fs::create_directories((share / path).parent_path());
      writeText(share / path, fmt::format("note {}: nothing to find here\n", i));
      ageOnServer(share / path);
      grepPaths[r].push_back(path);
    }
    for (int i = 0; i < kCopyFiles; ++i) {
      const std::string path = fmt::format("d{:02}/page-{:04}.bin", i % 20, i);
      copyFiles[r].emplace_back(copyFrom / path, fmt::format("curl-small-write-{}/{}", r, path));
    }
    for (int i = 0; i < 20; ++i)
      fs::create_directories(share / fmt::format("curl-small-write-{}/d{:02}", r, i));
  }
  if (options->bigFolder > 0) {
    fmt::print("quarro_files_bench: preparing a folder of {} entries...\n", options->bigFolder);
    std::fflush(stdout);
    fs::create_directories(share / "big-folder");
    for (int i = 0; i < options->bigFolder; ++i)
      std::ofstream(share / "big-folder" / fmt::format("sample-{:07}.bin", i));
  }
  if (!timed(
          {"sh", "-c",
           "chown -R --reference=" + share.string() + " " + (share / "curl-small-write-").string() + "*"})) {
    fmt::print(stderr, "quarro_files_bench: cannot hand the folder to the server's user\n");
    return 1;
  }
  const fs::path upload = dir.path() / "upload.bin";
  if (rounds > 0 && !writeBlocks(upload, options->sizeMiB)) {
    fmt::print(stderr, "quarro_files_bench: cannot write {}\n", upload.string());
    return 1;
  }
  ::sync();

  // The domain as the app sets it up: its configuration file, then the manager starts the host.
  DomainRoots roots;
  roots.home = dir.path() / "home";
  roots.dataRoot = dir.path() / "data" / "quarro" / "files";
  roots.cacheRoot = dir.path() / "cache" / "quarro" / "files";
  roots.runtimeRoot = dir.path() / "run" / "quarro-files";
  const quarro::bridge::FilesDomainConfig config{"127.0.0.1",
                                                 apache.port(),
                                                 "Bench",
                                                 apache.serverIdentity().certDer,
                                                 apache.clientIdentity().certPem,
                                                 apache.clientIdentity().keyPem};
  if (!quarro::bridge::FilesDomainConfigStore::save(
          config, quarro::bridge::FilesDomainConfigStore::configUrl(roots.dataRoot, kDomain))) {
    fmt::print(stderr, "quarro_files_bench: cannot write the domain configuration\n");
    return 1;
  }
  DomainService service(DomainService::Settings{QUARRO_FILES_HOST, roots, {}});
  if (auto added = service.addDomain({kDomain, "Bench"}); !added) {
    fmt::print(stderr, "quarro_files_bench: the host did not mount: {}\n", added.error().message);
    return 1;
  }
  const auto url = service.userVisibleUrl(kDomain);
  if (!url) {
    fmt::print(stderr, "quarro_files_bench: no mount: {}\n", url.error().message);
    (void)service.removeDomain(kDomain);
    return 1;
  }
  const fs::path mount = *url;
  const auto pid = hostPid(DomainLayout(roots, kDomain).lockFile());
  const double rssAtStart = pid ? memoryMiB(*pid, "VmRSS") : 0;
  Watchdog onMount(mount, std::chrono::seconds(900 + options->sizeMiB));

  std::vector<double> readMount, readCurl, saveMount, saveCurl, lsMount, lsCurl;
  std::vector<std::pair<std::string, std::string>> requests;  // what each step asked of the server
  bool failed = false;
  for (int r = 0; r < rounds && !failed; ++r) {
    // Each round starts from the same memory: a round leaves about 5 GiB of new page cache behind, and
    // the later rounds would otherwise be measured while the kernel reclaims what the earlier ones left.
    dropPageCache();
    // Reads: curl first, so both find the server's copy in its page cache; the second curl is compared.
    const std::string readName = fmt::format("read-{}.bin", r);
    const auto warm = curl.get(readName);
    const auto mounted = onMount([&] { return readThrough(mount / readName, size); });
    const auto fetched = curl.get(readName);
    if (!warm || !mounted || !fetched) {
      failed = true;
      break;
    }
    readMount.push_back(static_cast<double>(options->sizeMiB) / *mounted);
    readCurl.push_back(static_cast<double>(options->sizeMiB) / *fetched);
    const double peakAfterRead = pid ? memoryMiB(*pid, "VmHWM") : 0;

    // Saves: each side writes a new file; the server's copy is checked whole.
    ::sync();
    const auto put = curl.put(upload, fmt::format("curl-{}.bin", r));
    ::sync();
    const std::string saveName = fmt::format("saved-{}.bin", r);
    const auto saved = onMount([&] { return saveThrough(mount / saveName, options->sizeMiB); });
    std::error_code ec;
    const auto onServer = fs::file_size(share / saveName, ec);
    if (!put || !saved || ec || onServer != size || !sameAsSaved(share / saveName, options->sizeMiB)) {
      if (saved) fmt::print(stderr, "quarro_files_bench: the server's copy of the save differs from it\n");
      failed = true;
      break;
    }
    saveMount.push_back(static_cast<double>(options->sizeMiB) / *saved);
    saveCurl.push_back(static_cast<double>(options->sizeMiB) / *put);
    ::sync();

    // Listings: the folder's first `ls -la` through the mount, between two PROPFINDs.
    const std::string folder = fmt::format("many-{}", r);
    const auto warmList = curl.propfind(folder + "/");
    const RequestCount listRequests(apache);
    const auto listed = onMount([&] { return timed({"ls", "-la", (mount / folder).string()}); });
    requests.emplace_back(fmt::format("ls -la, round {}", r + 1), listRequests.text());
    const auto found = curl.propfind(folder + "/");
    if (!warmList || !listed || !found) {
      failed = true;
      break;
    }
    lsMount.push_back(*listed);
    lsCurl.push_back(*found);
    // Each round on its own, so a spread that the medians hide shows.
    fmt::print(stderr,
               "round {}: read {:.0f}/{:.0f} MiB/s ({:.2f}x), save {:.0f}/{:.0f} MiB/s ({:.2f}x), ls -la "
               "{:.3f}/{:.3f} s ({:.2f}x); host peak {:.1f} MiB after the read, {:.1f} MiB after all\n",
               r + 1, readMount.back(), readCurl.back(), readMount.back() / readCurl.back(), saveMount.back(),
               saveCurl.back(), saveMount.back() / saveCurl.back(), lsMount.back(), lsCurl.back(),
               lsMount.back() / lsCurl.back(), peakAfterRead, pid ? memoryMiB(*pid, "VmHWM") : 0);
  }
  // git status: the first run through the mount lists every folder and refreshes the index (the server's
  // files have other inodes); the runs after it are what a user waits for each time.
  // The same on `rclone mount` of the same share, each of its runs beside one of ours.
  std::vector<double> gitMount, gitLocal, gitMountBesideRclone, gitRclone;
  if (!failed && !options->smallFilesOnly) {
    const std::string mounted = (mount / "repository").string();
    const std::string local = localRepository.string();
    const bool first = onMount([&] { return timed({"git", "-C", mounted, "status", "-s"}); }).has_value();
    failed = !first || !timed({"git", "-C", local, "status", "-s"});
    for (int r = 0; r < 5 && !failed; ++r) {
      const auto onMountTime = onMount([&] { return timed({"git", "-C", mounted, "status", "-s"}); });
      const auto onDisk = timed({"git", "-C", local, "status", "-s"});
      if (!onMountTime || !onDisk) {
        failed = true;
        break;
      }
      gitMount.push_back(*onMountTime);
      gitLocal.push_back(*onDisk);
    }
  }
  if (!failed && !options->smallFilesOnly) {
    if (auto rclone = RcloneMount::start(curl, dir.path())) {
      const std::string mounted = (mount / "repository").string();
      const std::string theirs = (rclone->path() / "repository-rclone").string();
      Watchdog onRclone(rclone->path(), std::chrono::seconds(900));
      bool rcloneFailed = !onRclone([&] { return timed({"git", "-C", theirs, "status", "-s"}); });
      for (int r = 0; r < 5 && !rcloneFailed; ++r) {
        const auto onMountTime = onMount([&] { return timed({"git", "-C", mounted, "status", "-s"}); });
        const auto onTheirs = onRclone([&] { return timed({"git", "-C", theirs, "status", "-s"}); });
        if (!onMountTime || !onTheirs) {
          rcloneFailed = true;
          break;
        }
        gitMountBesideRclone.push_back(*onMountTime);
        gitRclone.push_back(*onTheirs);
      }
      if (rcloneFailed) {
        fmt::print(stderr, "quarro_files_bench: git status on rclone mount failed; no rclone figures\n");
        gitMountBesideRclone.clear();
        gitRclone.clear();
      }
    }
  }
  // Many small files: cp -r into the mount against curl's PUTs of the same files on one connection, and
  // grep -r through the mount (every file read for the first time) against curl's GETs of them.
  std::vector<double> cpMount, cpCurl, grepMount, grepCurl;
  for (int r = 0; r < smallRounds && !failed; ++r) {
    const RequestCount copyRequests(apache);
    const auto copied = onMount([&] {
      return timed({"cp", "-r", copyFrom.string(), (mount / fmt::format("small-write-{}", r)).string()});
    });
    requests.emplace_back(fmt::format("cp -r of {} files, round {}", kCopyFiles, r + 1), copyRequests.text());
    const auto put = curl.putAll(copyFiles[r], dir.path() / "put.curl");
    const RequestCount grepRequests(apache);
    const auto grepped = onMount([&] {
      return timed({"sh", "-c",
                    "grep -r -c needle " + (mount / fmt::format("small-read-{}", r)).string() +
                        " > /dev/null; test $? -le 1"});
    });
    requests.emplace_back(fmt::format("grep -r over {} files, round {}", kGrepFiles, r + 1),
                          grepRequests.text());
    const auto got = curl.getAll(grepPaths[r], dir.path() / "get.curl");
    if (!copied || !put || !grepped || !got) {
      failed = true;
    } else {
      cpMount.push_back(*copied);
      cpCurl.push_back(*put);
      grepMount.push_back(*grepped);
      grepCurl.push_back(*got);
      fmt::print(
          stderr,
          "small files, round {}: cp -r {:.3f}/{:.3f} s ({:.2f}x), grep -r {:.3f}/{:.3f} s ({:.2f}x)\n",
          r + 1, cpMount.back(), cpCurl.back(), cpMount.back() / cpCurl.back(), grepMount.back(),
          grepCurl.back(), grepMount.back() / grepCurl.back());
    }
  }
  // A folder of many entries: what the host keeps of it once listed, and its peak while listing.
  double keptPerEntry = 0, peakPerEntry = 0, bigListSeconds = 0;
  if (!failed && options->bigFolder > 0 && pid) {
    const double before = memoryMiB(*pid, "VmRSS");
    const double peakBefore = memoryMiB(*pid, "VmHWM");
    const auto listed = onMount([&] { return timed({"ls", "-f", (mount / "big-folder").string()}); });
    if (!listed) {
      failed = true;
    } else {
      bigListSeconds = *listed;
      const double n = options->bigFolder;
      keptPerEntry = (memoryMiB(*pid, "VmRSS") - before) * 1048576.0 / n;
      peakPerEntry = (std::max(memoryMiB(*pid, "VmHWM"), peakBefore) - before) * 1048576.0 / n;
    }
  }
  const double rssPeak = pid ? memoryMiB(*pid, "VmHWM") : 0;
  if (auto removed = service.removeDomain(kDomain); !removed) {
    fmt::print(stderr, "quarro_files_bench: removing the domain: {}\n", removed.error().message);
    ::umount2(mount.c_str(), MNT_DETACH);
  }
  if (failed || onMount.timedOut) {
    fmt::print(stderr, "quarro_files_bench: a measurement failed; no figures\n");
    return 1;
  }

  if (options->smallFilesOnly) {
    fmt::print(
        "\nsmall files alone, {} round(s), medians (the ratio: of each round's own); Apache on "
        "127.0.0.1:{}\n",
        options->rounds, apache.port());
  } else {
    fmt::print(
        "\n{} MiB files, a folder of {} entries, {} round(s), medians (the ratio: of each round's own); "
        "Apache on 127.0.0.1:{}\n",
        options->sizeMiB, options->entries, options->rounds, apache.port());
  }
  printRows({
      {fmt::format("first read of {} MiB", options->sizeMiB), readMount, readCurl, true, 0.9},
      {fmt::format("save of {} MiB", options->sizeMiB), saveMount, saveCurl, true, 0.8},
      {fmt::format("ls -la of {} entries", options->entries), lsMount, lsCurl, false, 2.0},
      {fmt::format("git status of {} files, against the local disk", kRepositoryFiles), gitMount, gitLocal,
       false, 10.0},
      {fmt::format("cp -r of {} files of 4 KiB", kCopyFiles), cpMount, cpCurl, false, 2.0},
      {fmt::format("grep -r over {} files", kGrepFiles), grepMount, grepCurl, false, 2.0},
  });
  if (!gitRclone.empty()) {
    printRows({{fmt::format("git status of {} files, against rclone mount", kRepositoryFiles),
                gitMountBesideRclone, gitRclone, false, 0.5}},
              "rclone mount");
  } else if (!options->smallFilesOnly) {
    fmt::print("git status against rclone mount: not measured (rclone missing or its mount failed)\n");
  }
  fmt::print("requests the server was asked through the mount:\n");
  for (const auto& [step, counted] : requests) fmt::print("  {}: {}\n", step, counted);
  if (options->bigFolder > 0) {
    fmt::print(
        "a folder of {} entries: listed in {:.1f} s; the host keeps {:.0f} bytes an entry (goal <= 400), "
        "peak {:.0f} bytes an entry ({:.2f}x what it keeps, goal <= 1.5)\n",
        options->bigFolder, bigListSeconds, keptPerEntry, peakPerEntry,
        keptPerEntry > 0 ? peakPerEntry / keptPerEntry : 0.0);
  }
  if (pid) {
    fmt::print("host resident memory: {:.1f} MiB after mounting, peak {:.1f} MiB\n", rssAtStart, rssPeak);
  } else {
    fmt::print("host resident memory: the host's process was not found\n");
  }
  return 0;
}
