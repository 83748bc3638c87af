#include "tool/options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iostream>

#include "tool/failure.h"

namespace tool {
namespace {

constexpr unsigned kGet = 1, kPut = 2, kList = 4, kSize = 8;
constexpr unsigned kTransfers = kGet | kPut;
constexpr unsigned kAll = kGet | kPut | kList | kSize;

// Values of the long options that have no letter.
enum Long {
  kUser = 256,
  kPasswordFile,
  kProxy,
  kActive,
  kProgress,
  kRestart,
  kRetries,
  kRetryWait,
  kSync,
  kTimeout,
  kNames,
};

struct OptionRow {
  const char* name;
  int argument;
  int value;
  unsigned commands;  // where it is allowed
};

constexpr std::array<OptionRow, 17> kOptions = {{
    {"active", no_argument, kActive, kAll},
    {"help", no_argument, 'h', kAll},
    {"names", no_argument, kNames, kList},
    {"output", required_argument, 'o', kGet},
    {"password-file", required_argument, kPasswordFile, kAll},
    {"progress", required_argument, kProgress, kTransfers},
    {"proxy", required_argument, kProxy, kAll},
    {"quiet", no_argument, 'q', kAll},
    {"restart", no_argument, kRestart, kTransfers},
    {"retries", required_argument, kRetries, kTransfers},
    {"retry-wait", required_argument, kRetryWait, kTransfers},
    {"sync", no_argument, kSync, kGet},
    {"timeout", required_argument, kTimeout, kTransfers},
    {"user", required_argument, kUser, kAll},
    {"verbose", no_argument, 'v', kAll},
    {"version", no_argument, 'V', 0},
    {nullptr, 0, 0, 0},
}};

struct CommandRow {
  const char* name;
  Command command;
  unsigned bit;
};

constexpr std::array<CommandRow, 4> kCommands = {{
    {"get", Command::Get, kGet},
    {"put", Command::Put, kPut},
    {"ls", Command::List, kList},
    {"size", Command::Size, kSize},
}};

[[noreturn]] void UsageError(const std::string& commandName, const std::string& text) {
  const std::string help = commandName.empty() ? "qz --help" : "qz " + commandName + " --help";
  throw Failure{ExitCode::Usage, text + "; see " + help};
}

const CommandRow* FindCommand(const std::string& name) {
  for (const CommandRow& row : kCommands) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

unsigned Number(const Options& options, const char* option, const std::string& text, unsigned smallest,
                unsigned largest) {
  const bool digits =
      !text.empty() && text.size() <= 6 && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoul(text) < smallest || std::stoul(text) > largest) {
    UsageError(options.commandName, std::string(option) + " takes a number from " + std::to_string(smallest) +
                                        " to " + std::to_string(largest));
  }
  return static_cast<unsigned>(std::stoul(text));
}

void TakeProxy(Options* options, const std::string& text) {
  const std::size_t colon = text.rfind(':');
  // An "@" or a second colon would be a login, which no proxy gets from here.
  const bool isHost = text.find_first_of(":@/ ") == colon;
  if (colon == std::string::npos || colon == 0 || !isHost)
    UsageError(options->commandName, "--proxy takes HOST:PORT");
  options->proxyHost = text.substr(0, colon);
  options->proxyPort = Number(*options, "the port of --proxy", text.substr(colon + 1), 1, 65535);
}

ProgressKind ProgressNamed(const Options& options, const std::string& name) {
  if (name == "auto") return ProgressKind::Automatic;
  if (name == "bar") return ProgressKind::Bar;
  if (name == "lines") return ProgressKind::Lines;
  if (name == "none") return ProgressKind::None;
  UsageError(options.commandName, "--progress takes auto, bar, lines or none");
}

void TakeOption(Options* options, int value, const char* argument) {
  constexpr unsigned kMostRetries = 1000, kLongestWait = 3600;
  switch (value) {
    case 'h':
      options->help = true;
      break;
    case 'o':
      options->output = argument;
      break;
    case 'q':
      options->quiet = true;
      break;
    case 'v':
      options->verbose = true;
      break;
    case kActive:
      options->active = true;
      break;
    case kNames:
      options->namesOnly = true;
      break;
    case kRestart:
      options->restart = true;
      break;
    case kSync:
      options->synchronise = true;
      break;
    case kUser:
      options->user = argument;
      break;
    case kPasswordFile:
      options->passwordFile = argument;
      break;
    case kProxy:
      TakeProxy(options, argument);
      break;
    case kProgress:
      options->progress = ProgressNamed(*options, argument);
      break;
    case kRetries:
      options->retries = Number(*options, "--retries", argument, 0, kMostRetries);
      break;
    case kRetryWait:
      options->retryWaitSeconds = Number(*options, "--retry-wait", argument, 0, kLongestWait);
      break;
    case kTimeout:
      options->timeoutSeconds = Number(*options, "--timeout", argument, 1, kLongestWait);
      break;
    default:
      break;
  }
}

// The systems' parsers report an option with an unexpected value differently.
std::string OptionErrorText(const std::vector<option>& allowed, const std::string& given, int report) {
  const std::string quoted = "\"" + given + "\"";
  for (const option& row : allowed) {
    if (row.name == nullptr || given != std::string("--") + row.name) continue;
    return "option " + quoted + (row.has_arg == no_argument ? " takes no value" : " needs a value");
  }
  return report == ':' ? "option " + quoted + " needs a value" : "unknown option " + quoted;
}

void ReadOptions(Options* options, const CommandRow& command, int count, char** arguments) {
  std::vector<option> allowed;
  for (const OptionRow& row : kOptions) {
    if (row.name != nullptr && (row.commands & command.bit) == 0) continue;
    allowed.push_back({row.name, row.argument, nullptr, row.value});
  }
  const char* letters = command.bit == kGet ? ":ho:qv" : ":hqv";
  opterr = 0;
  for (;;) {
    const int index = optind;
    const int value = getopt_long(count, arguments, letters, allowed.data(), nullptr);
    if (value == -1) break;
    // Without its value: what was meant as a password is not repeated on the terminal.
    std::string given = arguments[optind > index ? optind - 1 : index];
    given.resize(std::min(given.find('='), given.size()));
    if (given.rfind("--", 0) != 0 && optopt != 0) given = std::string("-") + static_cast<char>(optopt);
    if (value == ':' || value == '?') {
      UsageError(options->commandName, OptionErrorText(allowed, given, value));
    }
    TakeOption(options, value, optarg);
  }
  for (int i = optind; i < count; i++) options->operands.emplace_back(arguments[i]);
}

std::string FirstLine(std::istream& input) {
  std::string line;
  const bool found = static_cast<bool>(std::getline(input, line));
  if (input.bad()) throw Failure{ExitCode::Usage, "cannot read the password"};
  if (!found) throw Failure{ExitCode::Usage, "the password file is empty"};
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void CheckOperands(const Options& options) {
  const std::size_t given = options.operands.size();
  switch (options.command) {
    case Command::Get:
      if (given == 0) UsageError("get", "missing URL");
      if (given > 1 && options.output) UsageError("get", "--output works with one URL only");
      if (options.output && options.output->empty()) UsageError("get", "--output takes a file name");
      // In other programs this is standard output, which cannot be resumed.
      if (options.output == "-")
        UsageError("get", "--output takes a file name; \"./-\" is a file called \"-\"");
      break;
    case Command::Put:
      if (given != 2) UsageError("put", "expected FILE and URL");
      break;
    case Command::List:
    case Command::Size:
      if (given != 1) UsageError(options.commandName, "expected one URL");
      break;
    case Command::Help:
    case Command::Version:
      break;
  }
}

// Overwrites the password of "scheme://user:password@host", to the last "@", with "*".
void MaskURLPassword(char* url) {
  char* login = std::strstr(url, "://");
  if (login == nullptr) return;
  char* colon = std::strchr(login + 3, ':');
  char* at = std::strrchr(login, '@');
  if (colon != nullptr && at != nullptr && colon < at) std::fill(colon + 1, at, '*');
}

}  // namespace

void HidePasswords(int count, char** arguments) {
  for (int i = 1; i < count; i++) MaskURLPassword(arguments[i]);
}

Options ParseCommandLine(int count, char** arguments) {
  Options options;
  if (count < 2) UsageError("", "missing command: get, put, ls or size");
  const std::string first = arguments[1];
  if (first == "--help" || first == "-h" || first == "help") {
    if (count > 2 && FindCommand(arguments[2]) != nullptr) options.commandName = arguments[2];
    return options;
  }
  if (first == "--version" || first == "-V") {
    options.command = Command::Version;
    return options;
  }
  const CommandRow* command = FindCommand(first);
  // A URL may contain a password, so it is not shown.
  if (command == nullptr && first.find_first_of(":@") != std::string::npos) {
    UsageError("", "missing command before the URL: get, put, ls or size");
  }
  if (command == nullptr && first[0] == '-') {
    UsageError("", "missing command: get, put, ls or size; options follow it");
  }
  if (command == nullptr) UsageError("", "unknown command \"" + first + "\"");
  options.command = command->command;
  options.commandName = command->name;
  ReadOptions(&options, *command, count - 1, arguments + 1);
  if (!options.help) CheckOperands(options);
  return options;
}

void RejectHTTPLogin(const Options& options) {
  if (!options.user && !options.passwordFile) return;
  UsageError(options.commandName, "HTTP authentication is not supported; omit --user and --password-file");
}

void ReadPasswordFile(Options* options) {
  if (!options->passwordFile) return;
  if (*options->passwordFile == "-") {
    options->password = FirstLine(std::cin);
    return;
  }
  std::ifstream file(*options->passwordFile);
  // The name is not shown: it may be a password, put there by mistake.
  if (!file) UsageError(options->commandName, "cannot read the file of --password-file");
  options->password = FirstLine(file);
}

}  // namespace tool
