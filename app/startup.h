// The program's entry sequence and its orderly end.
#pragma once

#include "core/startup_view.h"

#include <functional>
#include <string>
#include <vector>

// Who this program is to the single-instance rule and the updater launch.
struct ProgramIdentity {
    std::string lock_name = "BB3F20FF-58F0-4268-B9FE-0329F1CDED55";
    // Executables of both editions, ended when the user asks to replace a running copy.
    std::vector<std::string> executables = {"marsel", "quillon"};
    std::string updater = "update";
};

// The first service requests and the line and server data built at start.
struct StartupHooks {
    std::function<void()> find_local_ip;  // asks the validation servers for this client's address
    std::function<void()> find_lan_ip;    // the address on the local network
    std::function<void()> init_net_and_server;
};

// The program's own first requests: the client's address, the LAN address,
// and the line and node data.
StartupHooks program_startup_hooks();

// Runs the program from loading version.ini to the end of the message loop.
// Returns the exit code.
int run_program(StartupView& view, const ProgramIdentity& identity = {}, const StartupHooks& hooks = {});

// The message texts of start-up.
inline constexpr const char* kPromptCaption = "提示";
inline constexpr const char* kAlreadyRunningText = "检测到已经运行了Kestrun的加速器产品，点击确定将会结束上一次运行的程序";
inline constexpr const char* kMissingFilesText = "程序缺少文件，请重新安装！";
inline constexpr const char* kApplicationTitle = "Kestrun网游加速器";
