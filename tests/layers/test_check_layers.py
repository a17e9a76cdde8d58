"""The layer check on a small tree: what it must report, and what it must let pass."""
import argparse
import os
import subprocess
import sys
import tempfile

LAYERS = ['base', 'image', 'tasks', 'app']
APART = ['sim']

# Each file of the tree, its lines, and which of them break the rule.
TREE = {
    'base/line.h': [],
    'image/reader.h': [('#include "base/line.h"', False),       # downwards
                       ('#include "image/record.h"', False),    # its own folder
                       ('#include "tasks/flow.h"', True)],      # upwards
    'image/record.h': [('#include "../tasks/flow.h"', True)],  # upwards past the compile's fences
    'image/reader.cpp': [('#include <QString>', False),         # not ours
                         ('  #  include <tasks/flow.h>', True),  # angle form, spaced
                         ('#include "sim/armregs.h"', True)],    # the virtual probe
    'tasks/flow.h': [('#include "app/runner.h"', True),
                     ('#include "image/reader.h"', False)],
    'app/runner.h': [('#include "tasks/flow.h"', False),
                     ('#include "base/line.h"', False)],
    'sim/armregs.h': [],
    'sim/devices/chip.cpp': [('#include "tasks/regs.h"', False),  # sim/devices/tasks/regs.h, beside it
                             ('#include "devices/chip.h"', False),  # sim's own include path
                             ('#include "image/reader.h"', True)],  # the host
    'sim/devices/tasks/regs.h': [],
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--check', required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as root:
        expected = []
        for name, lines in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), 'w') as source:
                source.write('#pragma once\n' + ''.join(line + '\n' for line, _ in lines))
            expected += [f'{name}:{number}:' for number, (_, breaks) in enumerate(lines, 2) if breaks]
        run = subprocess.run([sys.executable, args.check, '--root', root, '--layers', *LAYERS,
                              '--apart', *APART], capture_output=True, text=True)
    reported = [line.split(' ', 1)[0] for line in run.stdout.splitlines() if line.split(':')[0] in TREE]
    failures = []
    if sorted(reported) != sorted(expected):
        failures.append(f'reported {sorted(reported)}, expected {sorted(expected)}')
    if run.returncode != 1:
        failures.append(f'exit code {run.returncode}, expected 1')
    for needed in ['image/reader.h:4: includes "tasks/flow.h": tasks/ is above image/',
                   'image/reader.cpp:4: includes "sim/armregs.h": sim/ stands apart from the host code',
                   'sim/devices/chip.cpp:4: includes "image/reader.h": sim/ stands apart from the host code',
                   'the order is base < image < tasks < app']:
        if needed not in run.stdout:
            failures.append(f'no "{needed}" in:\n{run.stdout}')
    for failure in failures:
        print('FAIL:', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
