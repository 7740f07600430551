# Thin entry points; the work is in scripts/.
.PHONY: run test test-sanitize fuzz bench
run:
	scripts/run
test:
	scripts/test
test-sanitize:
	scripts/test --sanitize
fuzz:
	scripts/fuzz
bench:
	scripts/bench
