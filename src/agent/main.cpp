// Until the agent shell exists, the executable reads and checks its configuration.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/Config.hpp"

namespace {

// The argument after the first one equal to `flag`; none when the flag is absent or last.
std::optional<std::string> value(const std::vector<std::string>& args, std::string_view flag) {
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i] == flag) return i + 1 < args.size() ? std::optional(args[i + 1]) : std::nullopt;
    return std::nullopt;
}

std::string defaultConfigPath() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return (ec ? std::filesystem::path(".") : cwd) / "config" / "panelwick.yaml";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // "--dashboard" is accepted as well; nothing serves it yet.
    std::string path = value(args, "--config").value_or(defaultConfigPath());
    try {
        panelwick::ConfigLoader::load(path);
    } catch (const std::exception& e) {
        std::printf("Config: %s\n", e.what());
        return 1;
    }
    std::printf("Config loaded\n");
    return 0;
}
