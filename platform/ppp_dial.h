// Dial-up links over pppd, in the shape of the remote-access calls the dial
// library was written against: an asynchronous dial that reports its state
// changes to a notification function, a hang-up, a status query and the
// link's own address. Each link is one pppd process; the entry's pppd options
// come from a phonebook, the server address from the dial itself.
//
// The phonebook is an INI file with one section per entry:
//   Link=pptp           pptp: pppd runs the pptp client on its pseudo-terminal;
//                       l2tp: an xl2tpd of the dial's own starts pppd
//   Pty=/usr/sbin/pptp %s --nolaunchpppd
//                       the pseudo-terminal command of a pptp link; %s is the
//                       server address
//   Options=...         further pppd options, separated by blanks
//
// The password reaches pppd through its passwordfd plugin on a pipe that only
// the child holds, so it is never in an argument, the environment or a file:
// for pptp the dial fills that pipe itself; for l2tp it hands name and
// password to its xl2tpd through the daemon's control pipe (a FIFO in a
// private folder), and xl2tpd fills pppd's. An L2TP name or password
// therefore cannot hold blanks. The link counts as connected once its
// interface (named by pppd's "Using interface" line, or chosen for an L2TP
// link) carries an IPv4 address, which happens when IPCP comes up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The states and codes the dial library reports, numbered as its callers know them.
enum : uint32_t {
    kPppStateDialling = 0,
    kPppStateConnected = 0x2000,
    kPppStateDisconnected = 0x2001,
};

enum : uint32_t {
    kPppOk = 0,
    kPppInvalidHandle = 6,
    kPppCannotOpenPhonebook = 621,
    kPppCannotFindEntry = 623,
    kPppRemoteDisconnection = 629,
    kPppPortNotAvailable = 633,
    kPppNoProjection = 634,
    kPppNoAnswer = 678,
    kPppAuthenticationFailure = 691,
    kPppServerNameNotResolved = 868,
};

using PppHandle = uint32_t;  // 0 is no link

struct PppDialRequest {
    std::string pppd;       // the pppd program
    std::string xl2tpd;     // the xl2tpd program
    std::string phonebook;  // path of the phonebook file
    std::string entry;
    std::string user;
    std::string password;
    std::string server;  // dotted IPv4 address
};

// Called on the link's own thread: the new state, the error and the extended
// error (pppd's exit status). Dialling ends with either the connected state or
// an error; nothing is reported after a hang-up.
using PppNotify = std::function<void(PppHandle handle, uint32_t state, uint32_t error, uint32_t extended)>;

// Starts a dial and returns at once: 0 with `handle` set, or the reason the
// dial could not start (phonebook, entry, server address, pppd not started).
uint32_t ppp_dial(const PppDialRequest& request, PppNotify notify, PppHandle& handle);

// Ends the link's pppd and forgets the handle; does not wait for the link to go.
uint32_t ppp_hang_up(PppHandle handle);

// The link's state: 0, or kPppInvalidHandle for a handle hung up or never given.
uint32_t ppp_connect_status(PppHandle handle, uint32_t& state);

// The link's own IPv4 address once connected: 0, kPppInvalidHandle, or
// kPppNoProjection while the link is not up.
uint32_t ppp_local_address(PppHandle handle, std::string& address);

// The error a pppd exit status stands for, for a dial that never came up.
uint32_t ppp_error_of_exit_status(int status);

// The pppd arguments of a dial (argv[1..]); the password is not among them.
// False when the entry lacks what a link of its kind needs.
struct PppEntry {
    std::string link;
    std::string pty;
    std::vector<std::string> options;
};
uint32_t ppp_read_entry(const std::string& phonebook, const std::string& name, PppEntry& entry);
bool ppp_arguments(const PppEntry& entry, const PppDialRequest& request, int password_fd, std::vector<std::string>& arguments);

// The files of an L2TP link's xl2tpd in `folder` (ending in '/'), and the
// control line that starts its call. False when the entry is not an L2TP one
// or the name or password is empty or holds a blank or control character.
struct L2tpFiles {
    std::string configuration;
    std::string options;
    std::string control_command;
};
bool ppp_l2tp_files(const PppEntry& entry, const PppDialRequest& request, const std::string& folder, const std::string& interface,
                    L2tpFiles& files);

// Ends every link and waits for their threads; for the unloading of the library.
void ppp_hang_up_all();

}  // namespace platform
