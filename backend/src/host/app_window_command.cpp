/*
 * Builds the text a browser window is started with: page addresses, argument lists for the console
 * and display windows, and the Windows command line that joins them. The argument lists hold
 * plain, unquoted values; quoting happens once, in windowsCommandLine, so a value quoted earlier
 * would reach the program with its quotes.
 */
#include "host/app_window_command.h"

#include "common/paths.h"

namespace korvane {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Takes an unsigned char because a negative one would index outside kHex. A space (0x20) becomes
// "%20"; a UTF-8 letter is encoded byte by byte.
void appendEncoded(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

}  // namespace

std::string fileUrl(const std::string& absolutePath) {
  std::string url = "file://";
  // A drive path (C:\...) gets the root slash that a Unix path already has.
  if (absolutePath.empty() || (absolutePath[0] != '/' && absolutePath[0] != '\\')) url += '/';
  for (size_t i = 0; i < absolutePath.size(); ++i) {
    const auto c = static_cast<unsigned char>(absolutePath[i]);
    if (c == '\\' || c == '/') {
      url += '/';
    } else if (unreserved(c) || (c == ':' && i == 1)) {
      url += static_cast<char>(c);
    } else {
      appendEncoded(url, c);
    }
  }
  return url;
}

std::string consolePageUrl(const std::string& dataDir, const std::string& token) {
  std::string url = fileUrl(joinPath(dataDir, "resources/app/index.html")) + "?token=";
  // Encoded so that a "&", "#" or "+" in the token cannot end the value or change its meaning in
  // the query.
  for (const char c : token) {
    if (unreserved(static_cast<unsigned char>(c))) {
      url += c;
    } else {
      appendEncoded(url, static_cast<unsigned char>(c));
    }
  }
  // The page asks before it is left: closing this window ends it (the Qt window only hides).
  return url + "&window=app";
}

std::vector<std::string> appWindowArguments(const std::string& pageUrl, const std::string& profileDir) {
  std::vector<std::string> arguments = {
      "--app=" + pageUrl,
      "--user-data-dir=" + profileDir,
      "--no-first-run",
      "--no-default-browser-check",
  };
  arguments.insert(arguments.end(), kBackgroundSwitches.begin(), kBackgroundSwitches.end());
  arguments.emplace_back("--autoplay-policy=no-user-gesture-required");
  arguments.emplace_back("--window-size=1280,720");
  arguments.emplace_back("--start-maximized");
  return arguments;
}

std::vector<std::string> displayWindowArguments(const std::string& pageUrl, const std::string& profileDir,
                                                const ScreenArea& screen) {
  std::vector<std::string> arguments = {
      "--app=" + pageUrl,
      "--user-data-dir=" + profileDir,
      "--no-first-run",
      "--no-default-browser-check",
  };
  // The countdown keeps its pace behind another window as well.
  arguments.insert(arguments.end(), kBackgroundSwitches.begin(), kBackgroundSwitches.end());
  arguments.emplace_back("--autoplay-policy=no-user-gesture-required");
  // Position and size come from the same screen, so that full screen takes over that one and not
  // the browser's usual place.
  arguments.emplace_back("--window-position=" + std::to_string(screen.x) + "," + std::to_string(screen.y));
  arguments.emplace_back("--window-size=" + std::to_string(screen.width) + "," + std::to_string(screen.height));
  arguments.emplace_back("--start-fullscreen");
  return arguments;
}

std::string displayProfileName(const std::string& room) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "display-";
  // Two digits for every byte keep different rooms apart, even where folder names ignore case:
  // "A1" gives "display-4131" and "a1" gives "display-6131".
  for (const char c : room) {
    const auto byte = static_cast<unsigned char>(c);
    name += kHex[byte >> 4];
    name += kHex[byte & 0x0F];
  }
  return name;
}

std::string quoteWindowsArgument(const std::string& argument) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  // Backslashes count only before a quote: double those, and escape the quote itself.
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes three and the quote: two stand for the backslash, the
    // third escapes the quote. Before any other character the run is written as it was.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // A run at the end stands before the closing quote, so it is doubled too; otherwise "C:\my dir\"
  // would escape that quote and swallow the next argument.
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& arguments) {
  // The program's own name ends at the first quote: a path holds none, so plain quotes suffice.
  std::string line = "\"" + program + "\"";
  for (const std::string& argument : arguments) line += " " + quoteWindowsArgument(argument);
  return line;
}

}  // namespace korvane
