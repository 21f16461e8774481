"""The commands of make run, make bench, the pictures of docs/ and the docs
check of make test, run as modules of this package from the project's root:

  /usr/bin/python3 -m scripts.run build/x86/graylark.exe
  /usr/bin/python3 -m scripts.bench
  /usr/bin/python3 -m scripts.e2e_screenshots
  /usr/bin/python3 -m scripts.check_docs

The first three run the program on the Wine lab (winelab), a package of the
root, as the tests do.
"""
