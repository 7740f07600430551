# Thin entry points; the work is in scripts/. `make` alone lists them.
.PHONY: help run demo test check test-sanitize test-tsan test-windows installer fuzz ci bench
help:
	@echo "make run            build and start Korvane in its window"
	@echo "make demo           the network lab with simulated boards and Korvane in its window"
	@echo "make test           every test: C++ (CTest) and the console's"
	@echo "make check          the dropped-error check and the quick tests: no network lab, no browser"
	@echo "make test-sanitize  the C++ tests under AddressSanitizer and UBSan"
	@echo "make test-tsan      the channel and bridge tests under ThreadSanitizer"
	@echo "make test-windows   the Windows cross-build and its tests under Wine"
	@echo "make installer      the Windows installer, build-windows/korvane-setup-<version>.exe"
	@echo "make fuzz           a bounded fuzz run of the inbound path and the JSON encoder"
	@echo "make ci             all of the above as CI runs them (.ci/run), with a table of times"
	@echo "make bench          the benchmarks (root for the network lab); see bench/README.md"
run:
	scripts/run
demo:
	scripts/demo
test:
	scripts/test
check:
	scripts/test --quick
test-sanitize:
	scripts/test --sanitize
test-tsan:
	scripts/test --tsan
test-windows:
	scripts/test-windows
installer:
	scripts/test-windows --build-only
	cmake --build build-windows --target installer
fuzz:
	scripts/fuzz
ci:
	.ci/run
bench:
	scripts/bench
