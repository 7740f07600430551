# Thin entry points; the work is in scripts/.
.PHONY: run demo test test-sanitize bench
run:
	scripts/run
demo:
	scripts/demo
test:
	scripts/test
test-sanitize:
	scripts/test --sanitize
bench:
	scripts/bench
