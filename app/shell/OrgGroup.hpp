// How the switcher lists organizations and their workspaces, and what the sidebar's switch row shows. The
// main window builds these from its models; the sidebar and the switcher only draw them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarro::app {

struct WorkspaceOption {
  enum class Dot { running, quiet };

  std::string id;
  std::string name;
  Dot dot = Dot::quiet;
  std::string summary;  // one line

  bool operator==(const WorkspaceOption&) const = default;
};

// One organization with its workspaces in order. An empty id is the unnamed group that holds every workspace
// when the user has no organization.
struct OrgGroup {
  std::string id;
  std::string name;
  bool isOwner = false;
  std::vector<WorkspaceOption> workspaces;

  bool operator==(const OrgGroup&) const = default;
};

struct SwitchRowLabel {
  std::string title;
  std::string subtitle;  // may be empty
  std::optional<WorkspaceOption::Dot> dot;

  bool operator==(const SwitchRowLabel&) const = default;
};

}  // namespace quarro::app
