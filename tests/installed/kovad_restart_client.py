"""An application on the kova package that lives through a restart of kovad.

Usage: kovad_restart_client.py CARD FOLDER

It registers the card and reads its code version, creates FOLDER/ready and waits until
FOLDER/restarted exists (the test restarts kovad meanwhile). Then it asks again on its old
registration, which fails at once, registers again and reads the code version and statistics.
Each step prints one line; exit status 0 when every step went as an application expects.
"""

import os
import sys
import time

import kova

card_number, folder = int(sys.argv[1]), sys.argv[2]
card = kova.Card(card_number)
print("registered:", card.register())
print("version:", card.code_version())
open(os.path.join(folder, "ready"), "w").close()

deadline = time.monotonic() + 60
while not os.path.exists(os.path.join(folder, "restarted")):
    if time.monotonic() > deadline:
        sys.exit("kovad_restart_client: the test did not restart kovad")
    time.sleep(0.01)

try:
    card.code_version()
    print("old registration: answered")
except kova.CommandError as error:
    print("old registration:", kova.LibraryResult(error.return_code).name)
print("setup:", kova.setup())
print("registered:", card.register())
print("version:", card.code_version())
print("stats:", len(card.stats()))
card.deregister()
