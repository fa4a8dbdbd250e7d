// Command lines of the appliance's four outside settings programs that the
// launcher runs beside its own settings pages: general.cgi, audio.cgi,
// language.cgi and volume.cgi in /usr/local/Stallhouse/kvlumbra/webman/.
//
// Each command is an argv: values go in as single arguments and no shell
// reads them.  Reading acts are waited for and their output returned;
// volume.cgi runs in the background.  No exit status is looked at.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "kvtask/state/kvtask.h"

#define OUTSIDE_GENERAL_CGI  KV_WEBMAN_DIR "/general.cgi"
#define OUTSIDE_AUDIO_CGI    KV_WEBMAN_DIR "/audio.cgi"
#define OUTSIDE_LANGUAGE_CGI KV_WEBMAN_DIR "/language.cgi"
#define OUTSIDE_VOLUME_CGI   KV_WEBMAN_DIR "/volume.cgi"

enum {
    OUTSIDE_WAIT_MS = 30000,  // a reading or setting act is given this long
};

typedef std::vector<std::string> OutsideArgv;

// ------------------------------------------------------------ command lines
OutsideArgv outside_general_get_info(void);                        // --act get_general_info
OutsideArgv outside_general_set_hidding(const std::string &list);  // --act set --hidding <list>
OutsideArgv outside_general_set_startup(const std::string &name);  // --act set --startup <name>
OutsideArgv outside_audio_get_list(void);                          // --act get_list
OutsideArgv outside_audio_set_dev(const std::string &device);      // --act set --dev <device>
OutsideArgv outside_language_get_lang(void);                       // --act get_lang
OutsideArgv outside_language_set(const std::string &display, const std::string &input);
OutsideArgv outside_volume_set(int volume);  // --act set --volume <n>
OutsideArgv outside_volume_step(bool up);    // set_volume_up / _down

// ------------------------------------------------------------ running them
// Runs a reading or setting act and waits for it (at most OUTSIDE_WAIT_MS);
// its standard output goes into *out when out is not NULL.  A missing
// program prints nothing.  Returns the exit status or -1.
int outside_run(const OutsideArgv &argv, std::string *out);
// Starts an act in the background (volume.cgi); the child is reaped on
// SIGCHLD.  Returns its pid or -1.
pid_t outside_run_background(const OutsideArgv &argv);

// The JSON object of a reply: the text from the first '{' of the last line
// that holds one (the programs print CGI header lines first); "" when none.
std::string outside_reply_json(const std::string &output);
