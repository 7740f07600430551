# Thin entry points; the work is in scripts/.
.PHONY: run test test-sanitize bench
run:
	scripts/run
test:
	scripts/test
test-sanitize:
	scripts/test --sanitize
bench:
	scripts/bench
