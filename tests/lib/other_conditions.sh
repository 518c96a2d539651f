# shellcheck shell=bash
# Sourced by the tests that make an artifact a second time, in a subshell: the conditions that
# must not change it. Another umask, one CPU, another time zone and another locale.
umask 002
taskset --cpu-list --pid "$(LC_ALL=C taskset --cpu-list --pid "$BASHPID" | sed 's/.*: //; s/[-,].*//')" \
    "$BASHPID" >/dev/null
export TZ=UTC-14 LC_ALL=C.UTF-8  # fourteen hours ahead
