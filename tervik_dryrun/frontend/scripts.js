// Shows the option menu of the chosen strategy and hides the others.

function toggleQuadrelOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var quadrelContainer = document.getElementById('quadrel_container');
    var quadrelDropdown = document.getElementById('option_menu_quadrel');

    strategyDropdown.addEventListener('change', function () {
        if (this.value === 'Quadrel') {
            quadrelContainer.classList.remove('hidden');
            quadrelDropdown.setAttribute('required', 'required');
        } else {
            quadrelContainer.classList.add('hidden');
            quadrelDropdown.removeAttribute('required');
            quadrelDropdown.value = "";
        }
    });
}

function toggleTolvenOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var tolvenContainer = document.getElementById('tolvenPick_container');
    var tolvenMarkInput = document.getElementById('tolvenPick_center_input');

    strategyDropdown.addEventListener('change', function () {
        if (this.value === 'Tolven Pick') {
            tolvenContainer.classList.remove('hidden');
            tolvenMarkInput.setAttribute('required', 'required');
        } else {
            tolvenContainer.classList.add('hidden');
            tolvenMarkInput.removeAttribute('required');
            tolvenMarkInput.value = "";
        }
    });
}

// Saves the form for the strategy engine, which reads it from the form file.
function saveForm(event) {
    event.preventDefault();
    var data = {};
    new FormData(document.getElementById('settings_form')).forEach(function (value, key) {
        data[key] = value;
    });
    window.velbrin.save_form(JSON.stringify(data));
}

toggleTolvenOptions();
toggleQuadrelOptions();
document.getElementById('settings_form').addEventListener('submit', saveForm);
