import sys

from e2e.driver import main

sys.exit(main())
