# Stand-in for the Firefox package's environment file, sourced before its
# start script.
FIREFOX_HOME=/usr/local/Stallhouse/firefox
export FIREFOX_HOME
