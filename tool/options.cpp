#include "tool/options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iostream>

#include "tool/failure.h"
#include "tool/text.h"

namespace tool {
namespace {

constexpr unsigned kGet = 1, kPut = 2, kAdd = 4, kRun = 8, kRetry = 16, kLs = 32, kSize = 64, kUpgrade = 128;
constexpr unsigned kList = 256, kShow = 512, kRemove = 1024, kPrefs = 2048;
constexpr unsigned kDownloads = kGet | kAdd;
constexpr unsigned kNewTransfers = kDownloads | kPut;
constexpr unsigned kSavedTransfers = kRun | kRetry;
constexpr unsigned kTransfers = kGet | kPut | kSavedTransfers;
constexpr unsigned kLogins = kNewTransfers | kLs | kSize;
constexpr unsigned kConnections = kTransfers | kLs | kSize | kUpgrade;
constexpr unsigned kAll = kConnections | kAdd | kList | kShow | kRemove | kPrefs;

constexpr unsigned kFewJobs = 4, kMostJobs = 64;
constexpr unsigned kLargestNumber = 999999999;  // of a transfer, and of a version

constexpr const char* kStandardInput = "-";

// Values of the long options that have no letter.
enum Long {
  kActive = 256,
  kContinue,
  kInstalled,
  kLocation,
  kMirror,
  kNames,
  kOverwrite,
  kPasswordFile,
  kProgress,
  kProxy,
  kRestart,
  kRetries,
  kRetryWait,
  kSavePassword,
  kSHA256,
  kSync,
  kTimeout,
  kUnpack,
  kUser,
  kVerify,
};

struct OptionRow {
  const char* name;
  int argument;
  int value;          // the letter, or an enumerator of Long
  unsigned commands;  // where it is allowed
};

constexpr auto kOptions = std::to_array<OptionRow>({
    {"active", no_argument, kActive, kLogins},
    {"continue", no_argument, kContinue, kAdd},
    {"help", no_argument, 'h', kAll},
    {"installed", required_argument, kInstalled, kUpgrade},
    {"jobs", required_argument, 'j', kAdd},
    {"location", required_argument, kLocation, kUpgrade},
    {"mirror", required_argument, kMirror, kAdd},
    {"names", no_argument, kNames, kLs},
    {"output", required_argument, 'o', kDownloads},
    {"overwrite", no_argument, kOverwrite, kAdd},
    {"password-file", required_argument, kPasswordFile, kLogins | kSavedTransfers},
    {"progress", required_argument, kProgress, kTransfers},
    {"proxy", required_argument, kProxy, kConnections},
    {"quiet", no_argument, 'q', kAll},
    {"restart", no_argument, kRestart, kGet | kPut},
    {"retries", required_argument, kRetries, kTransfers},
    {"retry-wait", required_argument, kRetryWait, kTransfers},
    {"save-password", no_argument, kSavePassword, kAdd},
    {"sha256", required_argument, kSHA256, kAdd},
    {"sync", no_argument, kSync, kDownloads},
    {"timeout", required_argument, kTimeout, kTransfers},
    {"unpack", no_argument, kUnpack, kAdd},
    {"user", required_argument, kUser, kLogins},
    {"verbose", no_argument, 'v', kAll},
    {"verify", no_argument, kVerify, kAdd},
    {"version", no_argument, 'V', 0},
    {nullptr, 0, 0, 0},
});

struct CommandRow {
  const char* name;
  Command command;
  unsigned bit;
};

constexpr auto kCommands = std::to_array<CommandRow>({
    {"get", Command::Get, kGet},
    {"put", Command::Put, kPut},
    {"ls", Command::Ls, kLs},
    {"size", Command::Size, kSize},
});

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
      !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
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

std::string Digest(const Options& options, const std::string& text) {
  constexpr std::size_t kDigits = 64;
  std::string digest = LowerCase(text);
  if (digest.size() == kDigits && digest.find_first_not_of("0123456789abcdef") == std::string::npos)
    return digest;
  UsageError(options.commandName, "--sha256 takes 64 hexadecimal digits");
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

std::vector<option> OptionsOf(const CommandRow& command) {
  std::vector<option> allowed;
  for (const OptionRow& row : kOptions) {
    if (row.name != nullptr && (row.commands & command.bit) == 0) continue;
    allowed.push_back({row.name, row.argument, nullptr, row.value});
  }
  return allowed;
}

// As getopt takes them; the colon in front tells a missing value from an unknown letter.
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

void CheckOutput(const Options& options) {
  if (!options.output) return;
  if (options.output->empty()) UsageError(options.commandName, "--output takes a file name");
  // In other programs this is standard output, which cannot be resumed.
  if (options.output == "-")
    UsageError(options.commandName, "--output takes a file name; \"./-\" is a file called \"-\"");
}

// What belongs to one file is not taken for several, nor for the unknown number that standard input gives.
void CheckOptionsOfOneURL(const Options& options) {
  if (options.operands.size() == 1 && options.operands[0] != kStandardInput) return;
  const char* option = options.output             ? "--output"
                       : !options.mirrors.empty() ? "--mirror"
                       : options.sha256           ? "--sha256"
                                                  : nullptr;
  if (option != nullptr) UsageError(options.commandName, std::string(option) + " works with one URL only");
}

void CheckStandardInput(const Options& options) {
  const auto readers = std::count(options.operands.begin(), options.operands.end(), kStandardInput) +
                       (options.passwordFile == kStandardInput ? 1 : 0);
  if (readers > 1) UsageError(options.commandName, "standard input (\"-\") can be read once only");
}

void CheckDownloads(const Options& options) {
  if (options.operands.empty()) UsageError(options.commandName, "missing URL");
  CheckOptionsOfOneURL(options);
  CheckOutput(options);
  CheckStandardInput(options);
  if (options.verify && options.sha256)
    UsageError(options.commandName, "--verify and --sha256 exclude each other");
  if (options.command == Command::Add && options.passwordFile && !options.savePassword)
    UsageError("add", "--password-file needs --save-password; else give it to qz run");
}

void TakeNumbers(Options* options) {
  if (options->operands.empty())
    UsageError(options->commandName, "missing number; qz list shows the numbers");
  for (const std::string& operand : options->operands) {
    const unsigned number = Number(*options, options->commandName.c_str(), operand, 1, kLargestNumber);
    const auto end = options->numbers.end();
    if (std::find(options->numbers.begin(), end, number) == end) options->numbers.push_back(number);
  }
  if (options->command == Command::Show && options->operands.size() > 1)
    UsageError("show", "expected one number");
}

void CheckOperands(Options* options) {
  const std::size_t given = options->operands.size();
  switch (options->command) {
    case Command::Get:
    case Command::Add:
      return CheckDownloads(*options);
    case Command::Put:
      if (given != 2) UsageError("put", "expected FILE and URL");
      if (options->continueUpload && options->restart)
        UsageError("put", "--continue and --restart exclude each other");
      return;
    case Command::Show:
    case Command::Remove:
    case Command::Retry:
      return TakeNumbers(options);
    case Command::Ls:
    case Command::Size:
      if (given != 1) UsageError(options->commandName, "expected one URL");
      return;
    case Command::Prefs:
      if (given > 2) UsageError("prefs", "expected a name and a value");
      return;
    case Command::Run:
    case Command::List:
    case Command::Upgrade:
      if (given != 0) UsageError(options->commandName, "expected options only");
      return;
    case Command::Help:
    case Command::Version:
      return;
  }
}

std::string Trimmed(const std::string& line) {
  constexpr const char* kBlanks = " \t\r";
  const std::size_t first = line.find_first_not_of(kBlanks);
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

std::vector<std::string> LinesOf(std::istream& input) {
  std::vector<std::string> lines;
  for (std::string text; std::getline(input, text);) {
    const std::string line = Trimmed(text);
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  if (input.bad()) throw Failure{ExitCode::Usage, "cannot read the URLs of standard input"};
  return lines;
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

std::vector<std::string> URLsOf(const Options& options) {
  std::vector<std::string> urls;
  for (const std::string& operand : options.operands) {
    if (operand != kStandardInput) {
      urls.push_back(operand);
      continue;
    }
    const std::vector<std::string> lines = LinesOf(std::cin);
    urls.insert(urls.end(), lines.begin(), lines.end());
  }
  if (urls.empty()) UsageError(options.commandName, "no URL on standard input");
  return urls;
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
