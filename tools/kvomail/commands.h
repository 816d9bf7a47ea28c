#pragma once
// The subcommands. Each gets argv with its own name in argv[0] and returns the exit status.

namespace kvomail {

int runShow(int argc, char** argv);
int runExtract(int argc, char** argv);
int runCompose(int argc, char** argv);
int runSend(int argc, char** argv);
int runFetch(int argc, char** argv);
int runView(int argc, char** argv);
int runComposeDialog(int argc, char** argv);

}  // namespace kvomail
