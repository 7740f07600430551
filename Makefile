# Thin entry points; the work is in scripts/.
.PHONY: run test test-sanitize test-windows fuzz bench
run:
	scripts/run
test:
	scripts/test
test-sanitize:
	scripts/test --sanitize
test-windows:
	scripts/test-windows
fuzz:
	scripts/fuzz
bench:
	scripts/bench
