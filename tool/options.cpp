#include "tool/options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iostream>

#include "tool/command_table.h"
#include "tool/failure.h"
#include "tool/operands.h"
#include "tool/text.h"
#include "tool/usage.h"

namespace tool {
namespace {

constexpr unsigned kFewJobs = 4, kMostJobs = 64;

const CommandRow* FindCommand(const std::string& name) {
  for (const CommandRow& row : kCommands) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

void TakeProxy(Options* options, const std::string& text) {
  const auto proxy = ParseProxy(text);
  if (!proxy) UsageError(options->commandName, "--proxy takes HOST:PORT");
  options->proxyHost = proxy->host;
  options->proxyPort = proxy->port;
}

ProgressKind ProgressNamed(const Options& options, const std::string& name) {
  if (name == "auto") return ProgressKind::Automatic;
  if (name == "bar") return ProgressKind::Bar;
  if (name == "lines") return ProgressKind::Lines;
  if (name == "none") return ProgressKind::None;
  UsageError(options.commandName, "--progress takes auto, bar, lines or none");
}

std::string Digest(const Options& options, const std::string& text) {
  constexpr std::size_t kDigits = 64;
  std::string digest = LowerCase(text);
  if (digest.size() == kDigits && digest.find_first_not_of("0123456789abcdef") == std::string::npos)
    return digest;
  UsageError(options.commandName, "--sha256 takes 64 hexadecimal digits");
}

DeletionLimit Limit(const Options& options, const std::string& text) {
  if (const auto limit = ParseDeletionLimit(text)) return *limit;
  UsageError(options.commandName, "--max-delete takes a number, or a share of the files such as 20%");
}

void TakeOption(Options* options, int value, const char* argument) {
  constexpr unsigned kMostRetries = 1000, kLongestWait = 3600;
  switch (value) {
    case 'h':
      options->help = true;
      break;
    case 'j':
      options->jobs = Number(*options, "--jobs", argument, 1, kMostJobs);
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
    case kDelete:
      options->deleteGone = true;
      break;
    case kDryRun:
      options->dryRun = true;
      break;
    case kExclude:
      options->excludes.emplace_back(argument);
      break;
    case kForce:
      options->forced.emplace_back(argument);
      break;
    case kMaxDelete:
      options->maxDelete = Limit(*options, argument);
      break;
    case kName:
      options->syncName = argument;
      break;
    case kNoRecursion:
      options->noRecursion = true;
      break;
    case kReverse:
      options->reverse = true;
      break;
    case kTwoWay:
      options->twoWay = true;
      break;
    case kContinue:
      options->continueUpload = true;
      break;
    case kInstalled:
      options->installedVersion = Number(*options, "--installed", argument, 1, kLargestNumber);
      break;
    case kLocation:
      options->upgradeLocation = argument;
      break;
    case kMirror:
      options->mirrors.emplace_back(argument);
      break;
    case kNames:
      options->namesOnly = true;
      break;
    case kOverwrite:
      options->overwrite = true;
      break;
    case kRestart:
      options->restart = true;
      break;
    case kSavePassword:
      options->savePassword = true;
      break;
    case kSHA256:
      options->sha256 = Digest(*options, argument);
      break;
    case kSync:
      options->synchronise = true;
      break;
    case kUnpack:
      options->unpack = true;
      break;
    case kVerify:
      options->verify = true;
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

// The options of a command as getopt takes them.
std::vector<option> OptionsOf(const CommandRow& command) {
  std::vector<option> allowed;
  for (const OptionRow& row : kOptions) {
    const int argument = row.valueName == nullptr ? no_argument : required_argument;
    if ((row.commands & command.bit) != 0) allowed.push_back({row.name, argument, nullptr, row.value});
  }
  allowed.push_back({nullptr, 0, nullptr, 0});
  return allowed;
}

// Their letters; the colon in front tells a missing value from an unknown letter.
std::string LettersOf(const std::vector<option>& allowed) {
  std::string letters = ":";
  for (const option& row : allowed) {
    if (row.name == nullptr || row.val >= kActive) continue;
    letters += static_cast<char>(row.val);
    if (row.has_arg == required_argument) letters += ':';
  }
  return letters;
}

void ReadOptions(Options* options, const CommandRow& command, int count, char** arguments) {
  const std::vector<option> allowed = OptionsOf(command);
  const std::string letters = LettersOf(allowed);
  opterr = 0;
  for (;;) {
    const int index = optind;
    const int value = getopt_long(count, arguments, letters.c_str(), allowed.data(), nullptr);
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

// Overwrites the password of "scheme://user:password@host", to the last "@", with "*".
void MaskURLPassword(char* url) {
  char* login = std::strstr(url, "://");
  if (login == nullptr) return;
  char* colon = std::strchr(login + 3, ':');
  char* at = std::strrchr(login, '@');
  if (colon != nullptr && at != nullptr && colon < at) std::fill(colon + 1, at, '*');
}

}  // namespace

std::optional<ProxyServer> ParseProxy(const std::string& text) {
  constexpr unsigned kLargestPort = 65535;
  const std::size_t colon = text.rfind(':');
  // An "@" or a second colon would be a login, which no proxy gets from here.
  const bool isHost = text.find_first_of(":@/ ") == colon;
  if (colon == std::string::npos || colon == 0 || !isHost) return std::nullopt;
  const auto port = NumberIn(text.substr(colon + 1), 1, kLargestPort);
  if (!port) return std::nullopt;
  return ProxyServer{text.substr(0, colon), *port};
}

void HidePasswords(int count, char** arguments) {
  for (int i = 1; i < count; i++) MaskURLPassword(arguments[i]);
}

Options ParseCommandLine(int count, char** arguments) {
  Options options;
  if (count < 2) UsageError("", "missing command");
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
    UsageError("", "missing command before the URL");
  }
  if (command == nullptr && first[0] == '-') {
    UsageError("", "missing command; options follow it");
  }
  if (command == nullptr) UsageError("", "unknown command \"" + first + "\"");
  options.command = command->command;
  options.commandName = command->name;
  if ((command->bit & kSavedTransfers) != 0) options.jobs = kFewJobs;
  ReadOptions(&options, *command, count - 1, arguments + 1);
  if (!options.help) CheckOperands(&options);
  return options;
}

void RejectHTTPLogin(const Options& options) {
  if (!options.user && !options.passwordFile) return;
  UsageError(options.commandName, "HTTP authentication is not supported; omit --user and --password-file");
}

void ReadPasswordFile(Options* options) {
  if (!options->passwordFile) return;
  if (*options->passwordFile == kStandardInput) {
    options->password = FirstLine(std::cin);
    return;
  }
  std::ifstream file(*options->passwordFile);
  // The name is not shown: it may be a password, put there by mistake.
  if (!file) UsageError(options->commandName, "cannot read the file of --password-file");
  options->password = FirstLine(file);
}

}  // namespace tool
