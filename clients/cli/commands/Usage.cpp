// The tool's usage text, written unchanged to standard error.
#include "commands/Usage.hpp"

#include <cstdio>

namespace quarro::cli {

// Keeps the complete help as one constant string and writes it to standard error on request. The
// string is built on the first call and lives until the program ends, so callers may hold the
// returned reference, and C++ makes that first construction happen once even with several threads.
// printUsage takes the text from here, so an edit to the literal is all it takes to change what is
// printed. Inside the raw literal, line breaks, indentation, quotes and backslashes reach the
// terminal exactly as typed, and no escape sequence is interpreted.
const std::string& usageText() {
  static const std::string text = R"usage(quarro — reach your workspace from a terminal

Usage:
  quarro login                    sign in with your Quarro account
  quarro logout                   forget the stored credentials
  quarro whoami                   show who is signed in
  quarro list                     list your workspaces, in every organization (also: workspaces)
  quarro pause [ws]               stop the workspace's own desktop; its machines keep running
  quarro resume [ws]              start it again
  quarro machine list [ws]        list the machines attached to a workspace
  quarro machine sizes [ws]       the cells a machine can be, and what each costs
  quarro machine quote <cell>     what one would cost, without starting it
  quarro machine add <name> --size <cell>
  quarro machine pause|resume|rm <name>
  quarro machine disk <name>      what is on a machine's disk, and what that costs
  quarro disk [ws]                what is on the workspace's disk, and what that costs
  quarro run --size <cell> "<command>"   run one command on a machine of that size
  quarro run --machine <name> "<command>"   … or on a machine you already have
  quarro run ... --after <job> "<command>"   … once that job has succeeded
  quarro env promote [ws] [--description TEXT]
                                  save what is installed here, for new machines to start from
  quarro env list [ws]            the environments this workspace has published
  quarro env describe <version> <text> [ws]
                                  change what a saved version says about itself ("" clears it)
  quarro apps [ws]                what is installed on the workspace, and whether it is saved
  quarro apps catalog             what there is to install, by id
  quarro apps install <id>... [--workspace ws]
                                  install on the workspace, and follow it (also: update, remove)
  quarro apps cancel|log [ws]     stop the install that is running, or print its output
  quarro job list [ws]            the jobs of a workspace, and how each one ended
  quarro job logs <job> [-f]      what the command printed, read from the machine
  quarro job cancel <job>         stop waiting on a job
  quarro job emails [all|long|failures|none]   which job endings we email you about
  quarro spend [ws]               what you are spending an hour, and where the period stands
  quarro invoices [--workspace ws]
                                  the workspace's part of each monthly invoice, with the PDF
  quarro billing                  the organization's prepaid credit, auto-recharge and tier
  quarro org                      the organizations you are in, and the one in use
  quarro org use <name>           work in that organization from now on, on this computer
  quarro org create <name>        a new organization, which you own
  quarro org people               who is in it, and which workspaces each can use
  quarro org invite <email> [--owner] [--workspace <name>]...
  quarro org remove <email>       take someone out of it
  quarro org role <email> owner|member
  quarro org access <email> --add|--remove <workspace>
  quarro org transfer <email>     make them its owner in your place
  quarro mcp                      serve this account to an AI assistant (stdio MCP)
  quarro open <app> --machine <name>   open an application on a machine here (ComfyUI, JupyterLab …)
  quarro ssh setup                make a key for this machine, register it, write the config
  quarro ssh config               write ~/.quarro/ssh_config and Include it from ~/.ssh/config
  quarro ssh proxy <ws> <port>    ProxyCommand: wake the workspace if needed, then connect

After `quarro ssh setup`, connect by name:
  ssh mybox
  scp report.pdf mybox:~/

Set up in your workspace, render on a machine. Install there, save, then attach:
  quarro apps install comfyui                 # on the workspace
  quarro env promote                          # save it for new machines
  quarro machine add train --size 48x64       # a GPU machine, started from it
  ssh train                                   # work on it like any computer
  quarro open comfyui --machine train         # its page, in your browser
  quarro machine pause train                  # stop billing; disk stays

Or hand one command to a machine of a given cell:
  quarro run --size 48x64 "python train.py"     # waits, then exits with its status
  quarro run -d --size 48x64 "python train.py"  # detached: prints the job id
  quarro job logs <job> -f                      # follow its output

A machine started this way stays yours: it pauses itself when idle, keeps its
disk, and takes the next job. `quarro machine rm` is what ends it.

The Quarro desktop application runs `quarro ssh setup` for you and hands over its
own session, so nobody signs in twice on a computer with the application.

Every command takes --org <name> to act in another organization once: which workspace
"the only one" is, whose spend and whose people.

Environment:
  QUARRO_API        override the orchestrator endpoint (development)
  QUARRO_TELEMETRY  set to 0 to send no usage analytics
)usage";
  // The text begins right after the opening parenthesis, so no blank line comes first, and it ends
  // with a newline because the closing delimiter stands on a line of its own. The word "usage" in
  // the delimiter lets the help contain quotes and parentheses freely; only a closing parenthesis
  // followed by that word and a quote would end it early.
  return text;
}

// Standard error keeps the help apart from results on standard output, so a script that captures a
// command's output does not take the help for data. It returns normally and sets no exit status;
// that is left to the caller.
void printUsage() {
  // fwrite copies a counted run of bytes and interprets nothing, so a percent sign added to the
  // help would print as itself, where a printf format would take it for a conversion. size()
  // counts bytes and not characters, which is what fwrite needs: the long dash in the first line
  // is one character but three bytes in UTF-8. The result is ignored, so a closed standard error
  // goes unreported.
  std::fwrite(usageText().data(), 1, usageText().size(), stderr);
  // Standard error is normally unbuffered, so this matters only where a buffer has been set on it;
  // the help is then out before the caller goes on or ends the process.
  std::fflush(stderr);
}

}  // namespace quarro::cli
