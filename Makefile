# Thin entry points; the work is in scripts/.
.PHONY: run demo test test-sanitize fuzz bench
run:
	scripts/run
demo:
	scripts/demo
test:
	scripts/test
test-sanitize:
	scripts/test --sanitize
fuzz:
	scripts/fuzz
bench:
	scripts/bench
