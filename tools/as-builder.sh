#!/usr/bin/env bash
# Runs COMMAND as builder, an unprivileged user with a home of its own, made on first use, as
# Debian's build daemons build: for use inside a root made by make-root.sh.
# usage: as-builder.sh COMMAND...
set -euo pipefail
id builder >/dev/null 2>&1 || useradd --create-home builder
exec runuser -u builder -- env HOME=/home/builder "$@"
