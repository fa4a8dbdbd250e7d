// Command lines of the outside settings programs (see outside_settings.h).
#include "kvtask/service/outside_settings.h"

#include "common/proc.h"
#include "kvtask/service/children.h"

// Builds the argument vectors for the settings programs, runs them and picks the JSON out of what
// they print. This helper puts the program first and the options after it, so a value with blanks
// stays one argument. A caller passes a built vector to outside_run and the collected output to
// outside_reply_json, or passes it to outside_run_background, which returns a pid instead of
// output.
static OutsideArgv act(const char *program, std::initializer_list<std::string> rest)
{
    OutsideArgv argv{program};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
}

OutsideArgv outside_general_get_info(void)
{
    return act(OUTSIDE_GENERAL_CGI, {"--act", "get_general_info"});
}

OutsideArgv outside_general_set_hidding(const std::string &list)
{
    return act(OUTSIDE_GENERAL_CGI, {"--act", "set", "--hidding", list});
}

OutsideArgv outside_general_set_startup(const std::string &name)
{
    return act(OUTSIDE_GENERAL_CGI, {"--act", "set", "--startup", name});
}

OutsideArgv outside_audio_get_list(void)
{
    return act(OUTSIDE_AUDIO_CGI, {"--act", "get_list"});
}

OutsideArgv outside_audio_set_dev(const std::string &device)
{
    return act(OUTSIDE_AUDIO_CGI, {"--act", "set", "--dev", device});
}

OutsideArgv outside_language_get_lang(void)
{
    return act(OUTSIDE_LANGUAGE_CGI, {"--act", "get_lang"});
}

OutsideArgv outside_language_set(const std::string &display, const std::string &input)
{
    return act(OUTSIDE_LANGUAGE_CGI, {"--act", "set", "--display", display, "--input", input});
}

OutsideArgv outside_volume_set(int volume)
{
    return act(OUTSIDE_VOLUME_CGI, {"--act", "set", "--volume", std::to_string(volume)});
}

OutsideArgv outside_volume_step(bool up)
{
    return act(OUTSIDE_VOLUME_CGI, {"--act", up ? "set_volume_up" : "set_volume_down"});
}

int outside_run(const OutsideArgv &argv, std::string *out)
{
    return kv_run_argv(argv, out, OUTSIDE_WAIT_MS);
}

pid_t outside_run_background(const OutsideArgv &argv)
{
    return signals_spawn_background(argv);
}

std::string outside_reply_json(const std::string &output)
{
    std::string found;
    size_t start = 0;
    // When no newline is left, end is the text's size and start becomes one more, which ends the
    // loop.
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        size_t brace = line.find('{');
        // Each later match replaces the earlier one, so the last line with a brace wins. For
        // "Type: x\r\n\r\n{\"a\":1}\r\n" the result is {"a":1} once the loop below has cut the
        // carriage return.
        if (brace != std::string::npos)
            found = line.substr(brace);
        start = end + 1;
    }
    while (!found.empty() && (found.back() == '\r' || found.back() == '\n'))
        found.pop_back();
    return found;
}
